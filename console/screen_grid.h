// The text screen as a pure grid of cells with a cursor. Writing, wrapping,
// scrolling and taking a new size happen here; a renderer shows the grid on a
// terminal.
//
// The grid costs what its text costs, not what its area costs: a row stores
// only the cells up to the last one written on it, the blank rest of the row
// and every blank row take no storage, and scrolling turns a ring of rows
// instead of moving cells. A clear is a count going up: a row set before the
// last clear is blank, whatever it still holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/control_bytes.h"

namespace console {

struct screen_cell {
    std::uint8_t code;
    std::uint8_t attribute;

    friend constexpr bool operator==(screen_cell, screen_cell) = default;
};

// Grey on black: what the screen is cleared, padded and scrolled in with.
inline constexpr std::uint8_t blank_attribute = 0x07;

// One row of the grid. Its first `length` cells are in `cells` (heap storage
// of `capacity` cells); from `length` to the right edge it holds blanks in
// the attribute `fill`. The cells from `changed_from` up to `changed_to`
// (none when they are equal) take in every cell written since the renderer
// last looked, also those written with what they already held: the renderer
// sends them, so that a blank the program writes is sent as a blank. A row
// whose `clear_count` is not the grid's was set before the last clear and is
// a blank row in the grid's `cleared_fill`, unchanged: a record of all zeros
// is such a row, so that rows fresh from calloc cost nothing until written.
struct screen_row {
    screen_cell* cells;
    std::uint32_t clear_count;
    std::uint16_t length;
    std::uint16_t capacity;
    std::uint16_t changed_from;
    std::uint16_t changed_to;
    std::uint8_t fill;
};

// Positions count from 0 here: column 0 is the left edge, row 0 the top.
// The row records are heap storage of exactly `rows` records, taken by
// reset_grid and resize_grid (the old storage is given back then; the last
// is given back by the end of the process); a grid that has none has no size
// (0 x 0). Row 0 is the record `top`, the rows below it follow round the
// ring.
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
    // The rows from changed_top up to changed_bottom hold every row with
    // changed cells; the renderer looks at no other.
    std::uint16_t changed_top = 0;
    std::uint16_t changed_bottom = 0;
    std::uint16_t top = 0;
    std::uint32_t clear_count = 1;
    std::uint8_t cleared_fill = blank_attribute;
    screen_row* row_records = nullptr;

    const screen_row& record(std::uint16_t row) const
    {
        const unsigned at = top + static_cast<unsigned>(row);
        return row_records[at < rows ? at : at - rows];
    }
    screen_row& record(std::uint16_t row)
    {
        const unsigned at = top + static_cast<unsigned>(row);
        return row_records[at < rows ? at : at - rows];
    }
    bool row_is_current(const screen_row& record) const
    {
        return record.clear_count == clear_count;
    }
    // The cells of a row that are not the blank rest, and the rest's attribute.
    std::uint16_t stored_length(std::uint16_t row) const
    {
        const screen_row& held = record(row);
        return row_is_current(held) ? held.length : 0;
    }
    std::uint8_t fill(std::uint16_t row) const
    {
        const screen_row& held = record(row);
        return row_is_current(held) ? held.fill : cleared_fill;
    }
    screen_cell at(std::uint16_t row, std::uint16_t column) const
    {
        const screen_row& held = record(row);
        if (!row_is_current(held))
            return {blank, cleared_fill};
        return column < held.length ? held.cells[column] : screen_cell{blank, held.fill};
    }
};

// Gives the grid columns x rows (at least 1 x 1), every cell a blank in
// `attribute`, and puts the cursor at the top left, without counting it as a
// clear to show. The rows take no storage until written. False, with the grid
// unchanged, when the memory can't be had.
bool reset_grid(screen_grid& grid, std::uint16_t columns, std::uint16_t rows,
                std::uint8_t attribute);

// Takes a new size (at least 1 x 1) and keeps the content from the top left,
// cut or padded with blanks. A cursor below the new bottom row scrolls the
// top rows away until it stands on the bottom row; a cursor right of the new
// last column goes to that column. Costs in proportion to the rows and the
// text kept. False, with the grid unchanged, when the memory can't be had.
bool resize_grid(screen_grid& grid, std::uint16_t columns, std::uint16_t rows);

// Every cell becomes a blank in the grid's attribute; the cursor goes to the
// top left. Takes no time per row.
void clear_grid(screen_grid& grid);

// Stores a cell at a place on the grid as a program's write does: the
// renderer sends it. Where the row's storage can't grow, a cell other than
// the row's blank is lost (the row keeps what it holds).
void store_cell(screen_grid& grid, std::uint16_t row, std::uint16_t column, screen_cell cell);

// The cells from the cursor to the right edge become blanks in the grid's
// attribute; the cursor stays.
void clear_to_row_end(screen_grid& grid);

// Treats one byte as the screen does: BEL beeps, BS moves left (not past the
// left edge), LF moves down or scrolls on the bottom row, CR returns to the
// left edge, and every other code is stored at the cursor, which moves right
// and wraps to the next row after the last column.
void put_screen_byte(screen_grid& grid, std::uint8_t byte);

}  // namespace console
