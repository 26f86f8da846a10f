#include "console/screen_grid.h"

#include <cstdlib>

#include "console/control_bytes.h"

namespace console {
namespace {

constexpr std::uint16_t at_least_one(std::uint16_t count) { return count < 1 ? 1 : count; }

// Storage for a grid of `cells` cells, nothing written: both parts or neither.
struct grid_storage {
    screen_cell* cells;
    bool* written;
};

grid_storage allocate_storage(std::size_t cells)
{
    grid_storage storage = {static_cast<screen_cell*>(std::calloc(cells, sizeof(screen_cell))),
                            static_cast<bool*>(std::calloc(cells, sizeof(bool)))};
    if (storage.cells == nullptr || storage.written == nullptr) {
        std::free(storage.cells);
        std::free(storage.written);
        return {nullptr, nullptr};
    }
    return storage;
}

void replace_storage(screen_grid& grid, grid_storage storage, std::uint16_t columns,
                     std::uint16_t rows)
{
    std::free(grid.cells);
    std::free(grid.written);
    grid.cells = storage.cells;
    grid.written = storage.written;
    grid.columns = columns;
    grid.rows = rows;
}

void blank_row(screen_grid& grid, std::uint16_t row)
{
    for (std::uint16_t column = 0; column < grid.columns; ++column) {
        grid.at(row, column) = {blank, grid.attribute};
        grid.written[grid.index(row, column)] = false;
    }
}

void scroll_up(screen_grid& grid)
{
    const std::size_t moved = grid.cell_count() - grid.columns;
    for (std::size_t index = 0; index < moved; ++index) {
        grid.cells[index] = grid.cells[index + grid.columns];
        grid.written[index] = grid.written[index + grid.columns];
    }
    blank_row(grid, static_cast<std::uint16_t>(grid.rows - 1));
    // More scrolls than rows replace the whole screen; the count need not grow.
    if (grid.scrolls < grid.rows)
        ++grid.scrolls;
}

// The cursor one row down; on the bottom row the grid scrolls up instead.
void move_down_or_scroll(screen_grid& grid)
{
    if (grid.cursor_row + 1 < grid.rows)
        ++grid.cursor_row;
    else
        scroll_up(grid);
}

}  // namespace

bool reset_grid(screen_grid& grid, std::uint16_t columns, std::uint16_t rows,
                std::uint8_t attribute)
{
    columns = at_least_one(columns);
    rows = at_least_one(rows);
    if (grid.cells == nullptr || grid.columns != columns || grid.rows != rows) {
        const grid_storage storage = allocate_storage(static_cast<std::size_t>(columns) * rows);
        if (storage.cells == nullptr)
            return false;
        replace_storage(grid, storage, columns, rows);
    }
    grid.attribute = attribute;
    clear_grid(grid);
    grid.cleared = false;
    grid.beeps = 0;
    return true;
}

bool resize_grid(screen_grid& grid, std::uint16_t columns, std::uint16_t rows)
{
    columns = at_least_one(columns);
    rows = at_least_one(rows);
    if (grid.cells != nullptr && grid.columns == columns && grid.rows == rows)
        return true;
    const grid_storage storage = allocate_storage(static_cast<std::size_t>(columns) * rows);
    if (storage.cells == nullptr)
        return false;
    // The rows that scroll away so that the cursor stands on the bottom row.
    const std::uint16_t scrolled_away =
        grid.cursor_row >= rows ? static_cast<std::uint16_t>(grid.cursor_row - (rows - 1)) : 0;
    for (std::uint16_t row = 0; row < rows; ++row) {
        const unsigned old_row = row + scrolled_away;
        for (std::uint16_t column = 0; column < columns; ++column) {
            const bool kept = old_row < grid.rows && column < grid.columns;
            storage.cells[static_cast<std::size_t>(row) * columns + column] =
                kept ? grid.at(static_cast<std::uint16_t>(old_row), column)
                     : screen_cell{blank, grid.attribute};
        }
    }
    replace_storage(grid, storage, columns, rows);
    grid.cursor_row = static_cast<std::uint16_t>(grid.cursor_row - scrolled_away);
    if (grid.cursor_column >= columns)
        grid.cursor_column = static_cast<std::uint16_t>(columns - 1);
    // The whole grid is painted anew at its new size; scrolls before that need
    // no showing.
    grid.scrolls = 0;
    return true;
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

void clear_to_row_end(screen_grid& grid)
{
    for (std::uint16_t column = grid.cursor_column; column < grid.columns; ++column)
        grid.at(grid.cursor_row, column) = {blank, grid.attribute};
}

void put_screen_byte(screen_grid& grid, std::uint8_t byte)
{
    switch (byte) {
    case bell:
        ++grid.beeps;
        return;
    case backspace:
        if (grid.cursor_column > 0)
            --grid.cursor_column;
        return;
    case line_feed:
        move_down_or_scroll(grid);
        return;
    case carriage_return:
        grid.cursor_column = 0;
        return;
    default:
        grid.at(grid.cursor_row, grid.cursor_column) = {byte, grid.attribute};
        grid.written[grid.index(grid.cursor_row, grid.cursor_column)] = true;
        if (++grid.cursor_column == grid.columns) {
            grid.cursor_column = 0;
            move_down_or_scroll(grid);
        }
    }
}

}  // namespace console
