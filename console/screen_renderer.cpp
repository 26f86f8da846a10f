#include "console/screen_renderer.h"

#include <array>  // std::size (<iterator> needs glibc's locale types)
#include <cstdlib>

#include "console/control_bytes.h"
#include "console/cp866.h"

namespace console {
namespace {

void put(render_output& output, std::uint8_t byte)
{
    if (output.count == render_output::capacity) {
        output.deliver_full_buffer(output.bytes, output.count);
        output.count = 0;
    }
    output.bytes[output.count++] = byte;
}

void put_text(render_output& output, const char* text)
{
    while (*text != '\0')
        put(output, static_cast<std::uint8_t>(*text++));
}

void put_number(render_output& output, unsigned value)
{
    char digits[6];  // a row or column number is at most 65536
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < std::size(digits));
    while (count > 0)
        put(output, static_cast<std::uint8_t>(digits[--count]));
}

void put_glyph(render_output& output, std::uint8_t code)
{
    std::uint8_t encoded[longest_utf8_glyph];
    const std::size_t length = encode_glyph(code, encoded);
    for (std::size_t index = 0; index < length; ++index)
        put(output, encoded[index]);
}

// The shortest of the moves that don't depend on how a terminal treats a
// pending wrap: from a known position, CR, LF, BS or a forward move; else an
// absolute position.
void move_cursor(terminal_view& view, render_output& output, std::uint16_t row,
                 std::uint16_t column)
{
    if (view.cursor_known && view.cursor_row == row && view.cursor_column == column)
        return;
    if (view.cursor_known && row == view.cursor_row && column == 0) {
        put(output, carriage_return);
    } else if (view.cursor_known && row == view.cursor_row + 1 && column == 0) {
        put(output, carriage_return);
        put(output, line_feed);
    } else if (view.cursor_known && row == view.cursor_row + 1 && column == view.cursor_column) {
        put(output, line_feed);
    } else if (view.cursor_known && row == view.cursor_row && column + 1 == view.cursor_column) {
        put(output, backspace);
    } else if (view.cursor_known && row == view.cursor_row && column > view.cursor_column) {
        put_text(output, "\x1b[");
        put_number(output, column - view.cursor_column);
        put(output, 'C');
    } else {
        put_text(output, "\x1b[");
        put_number(output, row + 1u);
        put(output, ';');
        put_number(output, column + 1u);
        put(output, 'H');
    }
    view.cursor_known = true;
    view.cursor_row = row;
    view.cursor_column = column;
}

void blank_view(terminal_view& view, const screen_grid& grid)
{
    const std::size_t cells = grid.cell_count();
    for (std::size_t index = 0; index < cells; ++index)
        view.shown[index] = {blank, grid.attribute};
}

// The modes of the terminal that the renderer relies on, whatever an earlier
// program left: the whole screen as the scroll region, origin mode off (so
// positions count from the top left of the screen), insert mode off (a
// character written replaces the one there), autowrap on, the cursor shown,
// and the ASCII character set in G0 and selected (no line-drawing glyphs for
// letters).
constexpr char terminal_modes[] = "\x1b[r\x1b[?6l\x1b[4l\x1b[?7h\x1b[?25h\x1b(B\x0f";

// Setting the scroll region moves the cursor to the top left.
void put_terminal_modes(terminal_view& view, render_output& output)
{
    put_text(output, terminal_modes);
    view.modes_set = true;
    view.cursor_known = false;
}

// The modes, default colours, cursor home, whole screen erased: a terminal
// that a stop gave to the shell may come back in any mode.
void erase_terminal(terminal_view& view, const screen_grid& grid, render_output& output)
{
    put_terminal_modes(view, output);
    put_text(output, "\x1b[0m\x1b[H\x1b[2J");
    blank_view(view, grid);
    view.content_known = true;
    view.cursor_known = true;
    view.cursor_row = 0;
    view.cursor_column = 0;
}

// The terminal scrolls by LFs on its bottom row; the view follows.
void scroll_terminal(terminal_view& view, const screen_grid& grid, render_output& output,
                     std::uint16_t scrolls)
{
    const std::uint16_t bottom = static_cast<std::uint16_t>(grid.rows - 1);
    move_cursor(view, output, bottom,
                view.cursor_known && view.cursor_row == bottom ? view.cursor_column : 0);
    for (std::uint16_t count = 0; count < scrolls; ++count)
        put(output, line_feed);
    const std::size_t kept = static_cast<std::size_t>(grid.rows - scrolls) * grid.columns;
    const std::size_t shift = static_cast<std::size_t>(scrolls) * grid.columns;
    for (std::size_t index = 0; index < kept; ++index)
        view.shown[index] = view.shown[index + shift];
    const std::size_t cells = grid.cell_count();
    for (std::size_t index = kept; index < cells; ++index)
        view.shown[index] = {blank, grid.attribute};
}

}  // namespace

bool size_view(terminal_view& view, std::size_t cells)
{
    view.content_known = false;
    if (view.shown != nullptr && view.capacity == cells)
        return true;
    void* storage = std::realloc(view.shown, cells * sizeof(screen_cell));
    if (storage == nullptr)
        return false;
    view.shown = static_cast<screen_cell*>(storage);
    view.capacity = cells;
    return true;
}

bool reset_view(terminal_view& view, const screen_grid& grid)
{
    if (!size_view(view, grid.cell_count()))
        return false;
    blank_view(view, grid);
    view.content_known = true;
    view.cursor_known = false;
    view.modes_set = false;
    return true;
}

void render(screen_grid& grid, terminal_view& view, render_output& output)
{
    if (grid.cleared || !view.content_known) {
        erase_terminal(view, grid, output);
        // A repaint shows the grid as it is; scrolls before it need no showing.
        if (!grid.cleared)
            grid.scrolls = 0;
        grid.cleared = false;
    } else if (!view.modes_set) {
        put_terminal_modes(view, output);
    }
    if (grid.scrolls > 0) {
        scroll_terminal(view, grid, output, grid.scrolls);
        grid.scrolls = 0;
    }
    for (; grid.beeps > 0; --grid.beeps)
        put(output, bell);

    for (std::uint16_t row = 0; row < grid.rows; ++row) {
        for (std::uint16_t column = 0; column < grid.columns; ++column) {
            const std::size_t index = grid.index(row, column);
            const bool written = grid.written[index];
            grid.written[index] = false;
            if (!written && grid.cells[index] == view.shown[index])
                continue;
            move_cursor(view, output, row, column);
            put_glyph(output, grid.cells[index].code);
            view.shown[index] = grid.cells[index];
            // After the last column terminals differ; the next move is absolute.
            if (++view.cursor_column == grid.columns)
                view.cursor_known = false;
        }
    }
    move_cursor(view, output, grid.cursor_row, grid.cursor_column);
}

}  // namespace console
