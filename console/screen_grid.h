// The text screen as a pure grid of cells with a cursor. Writing, wrapping,
// scrolling and taking a new size happen here; a renderer shows the grid on a
// terminal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace console {

struct screen_cell {
    std::uint8_t code;
    std::uint8_t attribute;

    friend constexpr bool operator==(screen_cell, screen_cell) = default;
};

// Grey on black: what the screen is cleared, padded and scrolled in with.
inline constexpr std::uint8_t blank_attribute = 0x07;

// Positions count from 0 here: column 0 is the left edge, row 0 the top.
// The cells are storage of exactly columns x rows, taken from the heap by
// reset_grid and resize_grid (the old storage is given back then; the last
// is given back by the end of the process); a grid that has none has no size
// (0 x 0).
struct screen_grid {
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
    std::uint16_t cursor_column = 0;
    std::uint16_t cursor_row = 0;
    std::uint8_t attribute = blank_attribute;
    // What happened since the renderer last looked: a clear, scrolls and beeps
    // are shown by the terminal's own means rather than cell by cell.
    bool cleared = false;
    std::uint16_t scrolls = 0;
    std::uint16_t beeps = 0;
    screen_cell* cells = nullptr;
    // Cells written since the renderer last looked, also those written with
    // what they already held: the renderer sends them, so that a blank the
    // program writes is sent as a blank rather than crossed by a cursor move.
    bool* written = nullptr;

    std::size_t index(std::uint16_t row, std::uint16_t column) const
    {
        return static_cast<std::size_t>(row) * columns + column;
    }
    std::size_t cell_count() const { return static_cast<std::size_t>(rows) * columns; }
    screen_cell& at(std::uint16_t row, std::uint16_t column) { return cells[index(row, column)]; }
    const screen_cell& at(std::uint16_t row, std::uint16_t column) const
    {
        return cells[index(row, column)];
    }
};

// Gives the grid columns x rows of cells (at least 1 x 1), every one a blank,
// and puts the cursor at the top left, without counting it as a clear to
// show. False, with the grid unchanged, when the memory can't be had.
bool reset_grid(screen_grid& grid, std::uint16_t columns, std::uint16_t rows,
                std::uint8_t attribute);

// Takes a new size (at least 1 x 1) and keeps the content from the top left,
// cut or padded with blanks. A cursor below the new bottom row scrolls the
// top rows away until it stands on the bottom row; a cursor right of the new
// last column goes to that column. False, with the grid unchanged, when the
// memory can't be had.
bool resize_grid(screen_grid& grid, std::uint16_t columns, std::uint16_t rows);

// Every cell becomes a blank in the grid's attribute; the cursor goes to the
// top left.
void clear_grid(screen_grid& grid);

// The cells from the cursor to the right edge become blanks in the grid's
// attribute; the cursor stays.
void clear_to_row_end(screen_grid& grid);

// Treats one byte as the screen does: BEL beeps, BS moves left (not past the
// left edge), LF moves down or scrolls on the bottom row, CR returns to the
// left edge, and every other code is stored at the cursor, which moves right
// and wraps to the next row after the last column.
void put_screen_byte(screen_grid& grid, std::uint8_t byte);

}  // namespace console
