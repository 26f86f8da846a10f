// The text screen as a pure grid of cells with a cursor. Writing, wrapping
// and scrolling happen here; a renderer shows the grid on a terminal.
#pragma once

#include <cstdint>

namespace console {

// No default values: the grids are large and must stay in zeroed storage;
// reset_grid gives every cell its blank.
struct screen_cell {
    std::uint8_t code;
    std::uint8_t attribute;

    friend constexpr bool operator==(screen_cell, screen_cell) = default;
};

inline constexpr std::uint16_t max_screen_columns = 512;
inline constexpr std::uint16_t max_screen_rows = 256;

// Positions count from 0 here: column 0 is the left edge, row 0 the top.
struct screen_grid {
    std::uint16_t columns = 80;
    std::uint16_t rows = 25;
    std::uint16_t cursor_column = 0;
    std::uint16_t cursor_row = 0;
    std::uint8_t attribute = 0x07;
    // What happened since the renderer last looked: a clear, scrolls and beeps
    // are shown by the terminal's own means rather than cell by cell.
    bool cleared = false;
    std::uint16_t scrolls = 0;
    std::uint16_t beeps = 0;
    screen_cell cells[max_screen_columns * max_screen_rows];
    // Cells written since the renderer last looked, also those written with
    // what they already held: the renderer sends them, so that a blank the
    // program writes is sent as a blank rather than crossed by a cursor move.
    bool written[max_screen_columns * max_screen_rows];

    screen_cell& at(std::uint16_t row, std::uint16_t column)
    {
        return cells[row * columns + column];
    }
    const screen_cell& at(std::uint16_t row, std::uint16_t column) const
    {
        return cells[row * columns + column];
    }
};

// Sets the size (clamped to the grid's room), blanks every cell and puts the
// cursor at the top left, without counting it as a clear to show.
void reset_grid(screen_grid& grid, std::uint16_t columns, std::uint16_t rows,
                std::uint8_t attribute);

// Every cell becomes a blank in the grid's attribute; the cursor goes to the
// top left.
void clear_grid(screen_grid& grid);

// Treats one byte as the screen does: BEL beeps, BS moves left (not past the
// left edge), LF moves down or scrolls on the bottom row, CR returns to the
// left edge, and every other code is stored at the cursor, which moves right
// and wraps to the next row after the last column.
void put_screen_byte(screen_grid& grid, std::uint8_t byte);

}  // namespace console
