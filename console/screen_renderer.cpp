#include "console/screen_renderer.h"

#include "console/control_bytes.h"
#include "console/cp866.h"

namespace console {

volatile std::sig_atomic_t terminal_in_other_colours = 0;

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

unsigned digit_count(unsigned value)
{
    unsigned count = 1;
    for (; value >= 10; value /= 10)
        ++count;
    return count;
}

void put_number(render_output& output, unsigned value)
{
    char digits[6];  // a row or column number is at most 65536
    unsigned count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < sizeof digits);
    while (count > 0)
        put(output, static_cast<std::uint8_t>(digits[--count]));
}

// ---------------------------------------------------------------------------
// Colours. The attribute byte's foreground (bits 0-3) is SGR 30-37 or, for
// the bright half, 90-97; its background (bits 4-6) 40-47; its blink bit
// the terminal's blink, SGR 5. 07h alone stands for the terminal's default
// colours (SGR 0), so that a program that never changes the attribute sends
// no colour at all.

// The terminal's colour number for each of the PC's eight.
constexpr std::uint8_t terminal_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::uint8_t blink_bit = 0x80;

constexpr unsigned foreground_code(std::uint8_t attribute)
{
    const unsigned colour = attribute & 0x0Fu;
    return (colour < 8 ? 30u : 90u) + terminal_colour[colour & 7u];
}
constexpr unsigned background_code(std::uint8_t attribute)
{
    return 40u + terminal_colour[(attribute >> 4) & 7u];
}
constexpr unsigned blink_code(std::uint8_t attribute)
{
    return (attribute & blink_bit) != 0 ? 5u : 25u;
}
static_assert(foreground_code(0x0E) == 93 && background_code(0x1E) == 44);
static_assert(foreground_code(0x04) == 31 && background_code(0x70) == 47);

// The parameters of one SGR sequence as text: at most four codes of one or
// two digits, "0;97;41;5".
struct sgr_text {
    char bytes[12];
    unsigned length = 0;

    void add(unsigned code)
    {
        if (length > 0)
            bytes[length++] = ';';
        if (code >= 10)
            bytes[length++] = static_cast<char>('0' + code / 10);
        bytes[length++] = static_cast<char>('0' + code % 10);
    }
};

// Sends the shortest SGR sequence that makes the terminal write in
// `attribute` instead of the colours in force: by the changes, or from the
// default colours. Rare beside the glyphs, so compiled for size.
[[gnu::cold]] void change_colours(terminal_view& view, render_output& output,
                                  std::uint8_t attribute)
{
    const std::uint8_t from = view.attribute;
    view.attribute = attribute;
    terminal_in_other_colours = attribute != blank_attribute ? 1 : 0;
    sgr_text whole;  // to the default colours: ESC [ m
    if (attribute != blank_attribute) {
        if (from != blank_attribute)
            whole.add(0);
        whole.add(foreground_code(attribute));
        whole.add(background_code(attribute));
        if ((attribute & blink_bit) != 0)
            whole.add(5);
    }
    sgr_text changes;
    if (from != blank_attribute && attribute != blank_attribute) {
        if (foreground_code(attribute) != foreground_code(from))
            changes.add(foreground_code(attribute));
        if (background_code(attribute) != background_code(from))
            changes.add(background_code(attribute));
        if (blink_code(attribute) != blink_code(from))
            changes.add(blink_code(attribute));
    }
    const sgr_text& chosen = changes.length > 0 && changes.length < whole.length ? changes : whole;
    put_text(output, "\x1b[");
    for (unsigned index = 0; index < chosen.length; ++index)
        put(output, static_cast<std::uint8_t>(chosen.bytes[index]));
    put(output, 'm');
}

// Sends what makes the terminal write in `attribute`: nothing when it does
// already.
void put_attribute(terminal_view& view, render_output& output, std::uint8_t attribute)
{
    if (attribute != view.attribute)
        change_colours(view, output, attribute);
}

// The bytes of a cell's glyph in UTF-8.
unsigned glyph_length(std::uint8_t code)
{
    const char32_t glyph = cp866_glyphs[code];
    return glyph < 0x80 ? 1 : glyph < 0x800 ? 2 : 3;
}

// Sends one cell: its colours when the terminal writes in others, then its
// glyph.
void put_cell(terminal_view& view, render_output& output, screen_cell cell)
{
    put_attribute(view, output, cell.attribute);
    std::uint8_t encoded[longest_utf8_glyph];
    const std::size_t length = encode_glyph(cell.code, encoded);
    for (std::size_t index = 0; index < length; ++index)
        put(output, encoded[index]);
}

// A move right along a row: ESC [ n C, or the cells crossed when they take
// fewer bytes (the terminal shows them already, so sending them changes
// nothing but the cursor). Only cells in the colours in force are crossed
// so, which sending them leaves as they are.
struct forward_move {
    unsigned length;
    bool by_cells;
};

unsigned forward_escape_length(unsigned count) { return 3 + digit_count(count); }

// `shown_row` is the grid row whose unchanged cells the terminal's row shows.
forward_move plan_forward(const screen_grid& grid, const terminal_view& view,
                          std::uint16_t shown_row, std::uint16_t from, std::uint16_t to)
{
    if (from >= to)
        return {0, false};
    const unsigned escape_length = forward_escape_length(to - from);
    unsigned cells_length = 0;
    for (std::uint16_t column = from; column < to; ++column) {
        const screen_cell crossed = grid.at(shown_row, column);
        cells_length += glyph_length(crossed.code);
        if (cells_length >= escape_length || crossed.attribute != view.attribute)
            return {escape_length, false};
    }
    return {cells_length, true};
}

void put_forward(const screen_grid& grid, terminal_view& view, std::uint16_t shown_row,
                 std::uint16_t from, std::uint16_t to, forward_move move, render_output& output)
{
    if (move.length == 0)
        return;
    if (move.by_cells) {
        for (std::uint16_t column = from; column < to; ++column)
            put_cell(view, output, grid.at(shown_row, column));
        return;
    }
    put_text(output, "\x1b[");
    put_number(output, to - from);
    put(output, 'C');
}

// The ways from a known cursor position that don't depend on how a terminal
// treats a pending wrap.
enum class move_kind : std::uint8_t {
    forward,                         // along the row
    backspace,                       // one left
    carriage_return,                 // to the left edge, then forward
    line_feeds,                      // down, then forward
    carriage_return_and_line_feeds,  // to the left edge of a row below, then forward
    absolute,
};

// Moves the terminal's cursor to a row and column by the shortest of the
// ways; `shown_row` is the grid row whose unchanged cells the terminal shows
// on the target row (cells crossed are taken from it).
void move_cursor(const screen_grid& grid, terminal_view& view, render_output& output,
                 std::uint16_t row, std::uint16_t column, std::uint16_t shown_row)
{
    if (view.cursor_known && view.cursor_row == row && view.cursor_column == column)
        return;
    move_kind best = move_kind::absolute;
    unsigned best_length = 4 + digit_count(row + 1u) + digit_count(column + 1u);
    forward_move forward = {};
    const auto consider = [&](move_kind kind, unsigned fixed, std::uint16_t from) {
        if (fixed >= best_length)
            return;
        const forward_move rest = plan_forward(grid, view, shown_row, from, column);
        if (fixed + rest.length < best_length) {
            best = kind;
            best_length = fixed + rest.length;
            forward = rest;
        }
    };
    const unsigned down = row - static_cast<unsigned>(view.cursor_row);
    if (view.cursor_known) {
        const std::uint16_t at = view.cursor_column;
        if (row == view.cursor_row) {
            if (column > at)
                consider(move_kind::forward, 0, at);
            else if (column + 1 == at)
                consider(move_kind::backspace, 1, column);
            consider(move_kind::carriage_return, 1, 0);
        } else if (row > view.cursor_row) {
            if (column >= at)
                consider(move_kind::line_feeds, down, at);
            consider(move_kind::carriage_return_and_line_feeds, 1 + down, 0);
        }
    }
    switch (best) {
    case move_kind::forward:
        put_forward(grid, view, shown_row, view.cursor_column, column, forward, output);
        break;
    case move_kind::backspace:
        put(output, backspace);
        break;
    case move_kind::carriage_return:
        put(output, carriage_return);
        put_forward(grid, view, shown_row, 0, column, forward, output);
        break;
    case move_kind::line_feeds:
        for (unsigned count = 0; count < down; ++count)
            put(output, line_feed);
        put_forward(grid, view, shown_row, view.cursor_column, column, forward, output);
        break;
    case move_kind::carriage_return_and_line_feeds:
        put(output, carriage_return);
        for (unsigned count = 0; count < down; ++count)
            put(output, line_feed);
        put_forward(grid, view, shown_row, 0, column, forward, output);
        break;
    case move_kind::absolute:
        put_text(output, "\x1b[");
        put_number(output, row + 1u);
        put(output, ';');
        put_number(output, column + 1u);
        put(output, 'H');
        break;
    }
    view.cursor_known = true;
    view.cursor_row = row;
    view.cursor_column = column;
}

// Sends a cell at a place on the terminal whose unchanged cells show grid
// row `shown_row`.
void send_cell(const screen_grid& grid, terminal_view& view, render_output& output,
               std::uint16_t row, std::uint16_t column, std::uint16_t shown_row)
{
    move_cursor(grid, view, output, row, column, shown_row);
    put_cell(view, output, grid.at(shown_row, column));
    // After the last column terminals differ; the next move is absolute.
    if (++view.cursor_column == grid.columns)
        view.cursor_known = false;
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
void erase_terminal(terminal_view& view, render_output& output)
{
    put_terminal_modes(view, output);
    put_text(output, "\x1b[0m\x1b[H\x1b[2J");
    view.attribute = blank_attribute;
    terminal_in_other_colours = 0;
    view.content_known = true;
    view.cursor_known = true;
    view.cursor_row = 0;
    view.cursor_column = 0;
}

// What an erase shows already: a blank in the default colours.
bool shown_by_erase(screen_cell cell) { return cell == screen_cell{blank, blank_attribute}; }

// Paints a row on a terminal row that is blank in the default colours (after
// an erase, or scrolled in), up to its last cell that such a row does not
// show already; its changed cells are used up on the way.
void paint_row_on_blank(screen_grid& grid, terminal_view& view, render_output& output,
                        std::uint16_t row)
{
    screen_row& held = grid.record(row);
    held.changed_from = 0;
    held.changed_to = 0;
    // The blank rest (and a row blank since the last clear) is in its fill.
    const std::uint16_t end =
        grid.fill(row) != blank_attribute ? grid.columns : grid.stored_length(row);
    for (std::uint16_t column = 0; column < end; ++column)
        if (!shown_by_erase(grid.at(row, column)))
            send_cell(grid, view, output, row, column, row);
}

// Paints every row on an erased terminal.
void paint_everything(screen_grid& grid, terminal_view& view, render_output& output)
{
    for (std::uint16_t row = 0; row < grid.rows; ++row)
        paint_row_on_blank(grid, view, output, row);
    grid.changed_top = 0;
    grid.changed_bottom = 0;
}

// Sends a row's changed cells on terminal row `row_on_terminal`, and uses
// them up.
void paint_changes(screen_grid& grid, terminal_view& view, render_output& output, std::uint16_t row,
                   std::uint16_t row_on_terminal)
{
    screen_row& held = grid.record(row);
    if (!grid.row_is_current(held))
        return;
    for (std::uint16_t column = held.changed_from; column < held.changed_to; ++column)
        send_cell(grid, view, output, row_on_terminal, column, row);
    held.changed_from = 0;
    held.changed_to = 0;
}

// The terminal scrolls by LFs on its bottom row. `shown_row` is the grid row
// the bottom row shows before the scroll.
void scroll_terminal(const screen_grid& grid, terminal_view& view, render_output& output,
                     std::uint16_t scrolls, std::uint16_t shown_row)
{
    const std::uint16_t bottom = static_cast<std::uint16_t>(grid.rows - 1);
    move_cursor(grid, view, output, bottom,
                view.cursor_known && view.cursor_row == bottom ? view.cursor_column : 0, shown_row);
    // Some terminals fill the row a scroll brings in with the background in
    // force, some with the default one: in the default colours it is the
    // same on all of them.
    put_attribute(view, output, blank_attribute);
    for (std::uint16_t count = 0; count < scrolls; ++count)
        put(output, line_feed);
}

}  // namespace

void reset_view(terminal_view& view)
{
    view = {};
    terminal_in_other_colours = 0;
}

void render(screen_grid& grid, terminal_view& view, render_output& output)
{
    // A clear to other colours than the default ones paints every row; the
    // erase shows the default ones alone.
    const bool repaint =
        !view.content_known || (grid.cleared && grid.cleared_fill != blank_attribute);
    if (grid.cleared || repaint) {
        erase_terminal(view, output);
        grid.cleared = false;
    } else if (!view.modes_set) {
        put_terminal_modes(view, output);
    }
    for (; grid.beeps > 0; --grid.beeps)
        put(output, bell);

    if (repaint) {
        // A repaint shows the grid as it is; scrolls before it need no showing.
        grid.scrolls = 0;
        paint_everything(grid, view, output);
    } else {
        // A row that was on the terminal before the scrolls is painted there
        // first, at its place before them, so that what was written before a
        // scroll goes out before it; the rows that came in with the scrolls
        // are painted after it.
        const std::uint16_t scrolls = grid.scrolls;
        grid.scrolls = 0;
        const std::uint16_t first_new = static_cast<std::uint16_t>(grid.rows - scrolls);
        const std::uint16_t top = grid.changed_top;
        const std::uint16_t bottom = grid.changed_bottom;
        grid.changed_top = 0;
        grid.changed_bottom = 0;
        for (std::uint16_t row = top; row < bottom && row < first_new; ++row)
            paint_changes(grid, view, output, row, static_cast<std::uint16_t>(row + scrolls));
        if (scrolls > 0) {
            const std::uint16_t shown_row =
                first_new > 0 ? static_cast<std::uint16_t>(first_new - 1) : 0;
            scroll_terminal(grid, view, output, scrolls, shown_row);
        }
        // The rows the scrolls brought in are blank in the default colours on
        // the terminal: one whose blank rest has other colours is painted
        // whole.
        for (std::uint16_t row = first_new; row < grid.rows; ++row)
            if (grid.fill(row) != blank_attribute)
                paint_row_on_blank(grid, view, output, row);
        for (std::uint16_t row = top > first_new ? top : first_new; row < bottom; ++row)
            paint_changes(grid, view, output, row, row);
    }
    move_cursor(grid, view, output, grid.cursor_row, grid.cursor_column, grid.cursor_row);
}

void render_default_colours(terminal_view& view, render_output& output)
{
    put_attribute(view, output, blank_attribute);
}

}  // namespace console
