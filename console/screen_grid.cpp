#include "screen_grid.h"

namespace console {
namespace {

void blank_row(screen_grid& grid, std::uint16_t row)
{
    for (std::uint16_t column = 0; column < grid.columns; ++column) {
        grid.at(row, column) = {32, grid.attribute};
        grid.written[row * grid.columns + column] = false;
    }
}

void scroll_up(screen_grid& grid)
{
    const unsigned moved = (grid.rows - 1u) * grid.columns;
    for (unsigned index = 0; index < moved; ++index) {
        grid.cells[index] = grid.cells[index + grid.columns];
        grid.written[index] = grid.written[index + grid.columns];
    }
    blank_row(grid, static_cast<std::uint16_t>(grid.rows - 1));
    // More scrolls than rows replace the whole screen; the count need not grow.
    if (grid.scrolls < grid.rows)
        ++grid.scrolls;
}

void line_feed(screen_grid& grid)
{
    if (grid.cursor_row + 1 < grid.rows)
        ++grid.cursor_row;
    else
        scroll_up(grid);
}

}  // namespace

void reset_grid(screen_grid& grid, std::uint16_t columns, std::uint16_t rows,
                std::uint8_t attribute)
{
    grid.columns = columns < 1 ? 1 : columns > max_screen_columns ? max_screen_columns : columns;
    grid.rows = rows < 1 ? 1 : rows > max_screen_rows ? max_screen_rows : rows;
    grid.attribute = attribute;
    clear_grid(grid);
    grid.cleared = false;
    grid.beeps = 0;
}

void clear_grid(screen_grid& grid)
{
    for (std::uint16_t row = 0; row < grid.rows; ++row)
        blank_row(grid, row);
    grid.cursor_column = 0;
    grid.cursor_row = 0;
    grid.cleared = true;
    grid.scrolls = 0;
}

void put_screen_byte(screen_grid& grid, std::uint8_t byte)
{
    switch (byte) {
    case 7:
        ++grid.beeps;
        return;
    case 8:
        if (grid.cursor_column > 0)
            --grid.cursor_column;
        return;
    case 10:
        line_feed(grid);
        return;
    case 13:
        grid.cursor_column = 0;
        return;
    default:
        grid.at(grid.cursor_row, grid.cursor_column) = {byte, grid.attribute};
        grid.written[grid.cursor_row * grid.columns + grid.cursor_column] = true;
        if (++grid.cursor_column == grid.columns) {
            grid.cursor_column = 0;
            line_feed(grid);
        }
    }
}

}  // namespace console
