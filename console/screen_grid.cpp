#include "console/screen_grid.h"

#include <cstdlib>

namespace console {
namespace {

constexpr std::uint16_t at_least_one(std::uint16_t count) { return count < 1 ? 1 : count; }

// A row's storage starts at this many cells and doubles as it is written
// further right, up to the grid's width.
constexpr std::uint16_t first_row_capacity = 16;

// A row blank in `fill`, unchanged, its storage kept for reuse.
void blank_row(const screen_grid& grid, screen_row& held, std::uint8_t fill)
{
    held.clear_count = grid.clear_count;
    held.length = 0;
    held.changed_from = 0;
    held.changed_to = 0;
    held.fill = fill;
}

// Brings a row record up to the grid's last clear: a row set before it
// becomes a blank row in the fill of that clear.
void make_current(const screen_grid& grid, screen_row& held)
{
    if (!grid.row_is_current(held))
        blank_row(grid, held, grid.cleared_fill);
}

// The row as the grid has it now.
screen_row& current_row(screen_grid& grid, std::uint16_t row)
{
    screen_row& held = grid.record(row);
    make_current(grid, held);
    return held;
}

// Widens the span [from, to) so that it holds `position`; an empty span
// becomes that position alone.
void widen_span(std::uint16_t& from, std::uint16_t& to, std::uint16_t position)
{
    const auto after = static_cast<std::uint16_t>(position + 1);
    if (from == to) {
        from = position;
        to = after;
    } else if (position < from) {
        from = position;
    } else if (position >= to) {
        to = after;
    }
}

void note_change(screen_grid& grid, screen_row& held, std::uint16_t row, std::uint16_t column)
{
    widen_span(held.changed_from, held.changed_to, column);
    widen_span(grid.changed_top, grid.changed_bottom, row);
}

// Room in the row's storage for `length` cells (at most the grid's width).
bool make_room(screen_row& held, std::uint16_t length, std::uint16_t columns)
{
    if (length <= held.capacity)
        return true;
    unsigned capacity = held.capacity < first_row_capacity ? first_row_capacity : held.capacity;
    while (capacity < length)
        capacity *= 2;
    if (capacity > columns)
        capacity = columns;
    void* storage = std::realloc(held.cells, capacity * sizeof(screen_cell));
    if (storage == nullptr)
        return false;
    held.cells = static_cast<screen_cell*>(storage);
    held.capacity = static_cast<std::uint16_t>(capacity);
    return true;
}

// A row of a grid that widens to `columns` is padded with blanks in the
// grid's attribute: when its blank rest has another, the rest up to the old
// width is stored first. (Where that storage can't be had, the rest keeps
// its attribute.)
void pad_in_attribute(const screen_grid& grid, screen_row& held, std::uint16_t columns)
{
    make_current(grid, held);
    if (held.fill == grid.attribute || !make_room(held, grid.columns, columns))
        return;
    for (std::uint16_t index = held.length; index < grid.columns; ++index)
        held.cells[index] = {blank, held.fill};
    held.length = grid.columns;
    held.fill = grid.attribute;
}

void free_rows(screen_row* records, std::uint16_t count)
{
    if (records == nullptr)
        return;
    for (std::uint16_t index = 0; index < count; ++index)
        std::free(records[index].cells);
    std::free(records);
}

// The ring turns by one: the top row becomes the bottom one, blank in the
// grid's attribute, and the changed rows move up with the rest.
void scroll_up(screen_grid& grid)
{
    blank_row(grid, grid.row_records[grid.top], grid.attribute);
    grid.top = static_cast<std::uint16_t>(grid.top + 1 == grid.rows ? 0 : grid.top + 1);
    if (grid.changed_bottom <= 1) {
        grid.changed_top = 0;
        grid.changed_bottom = 0;
    } else {
        --grid.changed_bottom;
        if (grid.changed_top > 0)
            --grid.changed_top;
    }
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
    if (grid.row_records == nullptr || grid.columns != columns || grid.rows != rows) {
        // calloc: the records stay untouched pages until their rows are written.
        auto* records = static_cast<screen_row*>(std::calloc(rows, sizeof(screen_row)));
        if (records == nullptr)
            return false;
        free_rows(grid.row_records, grid.rows);
        grid.row_records = records;
        grid.columns = columns;
        grid.rows = rows;
        grid.top = 0;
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
    if (grid.row_records != nullptr && grid.columns == columns && grid.rows == rows)
        return true;
    auto* records = static_cast<screen_row*>(std::calloc(rows, sizeof(screen_row)));
    if (records == nullptr)
        return false;
    // The rows that scroll away so that the cursor stands on the bottom row.
    const std::uint16_t scrolled_away =
        grid.cursor_row >= rows ? static_cast<std::uint16_t>(grid.cursor_row - (rows - 1)) : 0;
    for (std::uint16_t row = 0; row < grid.rows; ++row) {
        screen_row& old = grid.record(row);
        const bool kept = row >= scrolled_away && row - scrolled_away < rows;
        if (!kept) {
            std::free(old.cells);
            continue;
        }
        screen_row& moved = records[row - scrolled_away];
        moved = old;
        if (moved.length > columns)
            moved.length = columns;
        if (columns > grid.columns)
            pad_in_attribute(grid, moved, columns);
        // The whole grid is painted anew at its new size.
        moved.changed_from = 0;
        moved.changed_to = 0;
    }
    // A record of zeros is already a blank row in the cleared fill.
    const unsigned first_new = grid.rows > scrolled_away ? grid.rows - scrolled_away : 0;
    if (grid.attribute != grid.cleared_fill) {
        for (unsigned row = first_new; row < rows; ++row)
            blank_row(grid, records[row], grid.attribute);
    }
    std::free(grid.row_records);
    grid.row_records = records;
    grid.columns = columns;
    grid.rows = rows;
    grid.top = 0;
    grid.changed_top = 0;
    grid.changed_bottom = 0;
    grid.cursor_row = static_cast<std::uint16_t>(grid.cursor_row - scrolled_away);
    if (grid.cursor_column >= columns)
        grid.cursor_column = static_cast<std::uint16_t>(columns - 1);
    // Scrolls before the repaint at the new size need no showing.
    grid.scrolls = 0;
    return true;
}

void clear_grid(screen_grid& grid)
{
    // Every row now counts as set before this clear. Once in 2^32 clears the
    // count comes round, and the rows are marked by hand instead.
    if (++grid.clear_count == 0) {
        for (std::uint16_t row = 0; row < grid.rows; ++row)
            grid.row_records[row].clear_count = 0;
        grid.clear_count = 1;
    }
    grid.cleared_fill = grid.attribute;
    grid.changed_top = 0;
    grid.changed_bottom = 0;
    grid.cursor_column = 0;
    grid.cursor_row = 0;
    grid.cleared = true;
    grid.scrolls = 0;
}

void store_cell(screen_grid& grid, std::uint16_t row, std::uint16_t column, screen_cell cell)
{
    screen_row& held = current_row(grid, row);
    note_change(grid, held, row, column);
    if (column < held.length) {
        held.cells[column] = cell;
        return;
    }
    // The blank rest of the row already holds its own blanks.
    if (cell == screen_cell{blank, held.fill})
        return;
    const auto length = static_cast<std::uint16_t>(column + 1);
    if (!make_room(held, length, grid.columns))
        return;
    for (std::uint16_t index = held.length; index < column; ++index)
        held.cells[index] = {blank, held.fill};
    held.cells[column] = cell;
    held.length = length;
}

void clear_to_row_end(screen_grid& grid)
{
    const std::uint16_t row = grid.cursor_row;
    for (std::uint16_t column = grid.cursor_column; column < grid.columns; ++column)
        store_cell(grid, row, column, {blank, grid.attribute});
    // Blanks in the row's own fill at its end need no storage.
    screen_row& held = grid.record(row);
    if (held.fill == grid.attribute && held.length > grid.cursor_column)
        held.length = grid.cursor_column;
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
        store_cell(grid, grid.cursor_row, grid.cursor_column, {byte, grid.attribute});
        if (++grid.cursor_column == grid.columns) {
            grid.cursor_column = 0;
            move_down_or_scroll(grid);
        }
    }
}

}  // namespace console
