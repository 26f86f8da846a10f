// The screen unit on a fake device: output, clears, the line editor and
// resizes.
//
// The screen is bound to a fake device of a fuzz-chosen size, whose keyboard
// hands out fuzz bytes as keys and whose display records what is sent. Then
// a fuzz-chosen sequence of writes, clears and reads runs. After every step
// the cursor lies on the screen; a key taken alone is a character or a named
// key; the lines the editor hands to the stream are
// at most 128 bytes, end in CR LF and hold at most 126 characters; what is
// sent holds no control code but BEL, BS, LF, CR, SI and the ESC of a control
// sequence, and the grid's row storage is sound (check_storage). What is
// sent is played on a small terminal kept here, which after every render (a
// write, a clear, before every wait for keys, and whenever a render sends its
// last bytes) must show the grid's cells in their colours with the cursor
// where the grid has it. In the grid mode (flags bit 1) a plain full grid follows the grid step
// by step and must hold the same cells. The terminal is
// resized between steps (so between the bytes of a program's output) and
// while the line editor waits, to sizes up to 1000 x 1000; it then shows
// content of its own, and once the screen has taken the resize the grid must
// have the terminal's size and be shown whole.
//
// Layout: columns (16 bits: 1 + v % 1000 with the top two bits set, else
// 1 + v % 40), rows (1 + v % 100 with the top bit set, else 1 + v % 12),
// flags (bit 0: at the end of the keys the device ends the program itself,
// else it says the keyboard is gone; bit 1: the rest are steps on the grid
// alone, checked against a plain grid, as run_grid_steps reads them), step
// count, the steps (kind % 11: write
// with a length and bytes, clear, read_line with a maximum, read_integer,
// skip_line, resize with columns and rows of 16 bits each, read as the
// columns are, set_text_attribute with a byte, move_cursor with a column and
// a row of 16 bits each, clear_to_line_end, wait_for_key, key_is_waiting),
// a count of read sizes and the sizes (0:
// the wait ends with no key; 250 and above: the wait ends with a resize to
// one of the sizes in resize_sizes), then the keys.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "console/break_flag.h"
#include "console/cp866.h"
#include "console/screen.h"
#include "fuzz/fuzz_input.h"

namespace {

using byte_string = std::vector<std::uint8_t>;
using console::the_screen;

// ---------------------------------------------------------------------------
// A terminal that knows only what the renderer may use: printable UTF-8
// written at the cursor, BEL, BS, CR, LF (scrolling on the bottom row), and
// the control sequences CUF (n C), CUP (r ; c H), ED 2 (2 J) and SGR (m) of
// the colours: 0, 5, 25, 30-37, 39, 40-47, 49 and 90-97, and the modes the
// renderer sets: the whole screen as scroll region (r, which moves the
// cursor home), origin mode off (?6 l, the same), insert mode off (4 l),
// autowrap on (?7 h), the cursor shown (?25 h), and ASCII in G0 (ESC ( B)
// selected (SI).
// After a character in the last column terminals differ in where the cursor
// is, so there only an absolute move may follow. They differ, too, in the
// colours of the cells that an erase or a scroll brings in while other
// colours than the default ones are in force: such cells have none known.

// The colours of a terminal cell: a screen attribute byte (07h never: that
// is the default colours), or one of these.
constexpr int default_colours = 0x100;
constexpr int unknown_colours = -1;  // also: one colour the default, the other not

struct terminal {
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
    std::vector<char32_t> cells;
    std::vector<int> colours;
    int foreground = -1;  // the terminal's colour numbers 0-15; -1 its default
    int background = -1;
    bool blink = false;
    bool cursor_known = false;
    std::uint16_t row = 0;
    std::uint16_t column = 0;
    std::size_t bells = 0;
    bool anything_sent = false;  // before it, the cursor is wherever it was

    enum class state : std::uint8_t {
        ground,
        escape,
        sequence,
        character_set,
    } current = state::ground;
    std::vector<std::uint8_t> parameters;
    char32_t code_point = 0;
    int bytes_missing = 0;
    char32_t smallest = 0;
};

terminal shown;

void reset_terminal(std::uint16_t columns, std::uint16_t rows)
{
    shown = {};
    shown.columns = columns;
    shown.rows = rows;
    shown.cells.assign(static_cast<std::size_t>(columns) * rows, U' ');
    shown.colours.assign(shown.cells.size(), default_colours);
}

// The colours a character written now takes.
int colours_in_force()
{
    if (shown.foreground < 0 && shown.background < 0 && !shown.blink)
        return default_colours;
    if (shown.foreground < 0 || shown.background < 0 || shown.background > 7)
        return unknown_colours;
    static constexpr int screen_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const int attribute = screen_colour[shown.foreground % 8] + (shown.foreground >= 8 ? 8 : 0) +
                          (screen_colour[shown.background] << 4) + (shown.blink ? 0x80 : 0);
    return attribute == console::blank_attribute ? unknown_colours : attribute;
}

// What the cells an erase or a scroll brings in show.
int blank_colours()
{
    return colours_in_force() == default_colours ? default_colours : unknown_colours;
}

// What no code page 866 byte shows as: the content a resized terminal may
// have made of its old text.
constexpr char32_t stale_content = U'\uFFFD';

// The terminal takes a new size, keeping nothing of use: its content and
// cursor are unknown until the program paints it anew.
void resize_terminal(std::uint16_t columns, std::uint16_t rows)
{
    const bool anything_sent = shown.anything_sent;
    const std::size_t bells = shown.bells;
    const int foreground = shown.foreground;
    const int background = shown.background;
    const bool blink = shown.blink;
    reset_terminal(columns, rows);
    shown.cells.assign(shown.cells.size(), stale_content);
    shown.colours.assign(shown.cells.size(), unknown_colours);
    shown.foreground = foreground;
    shown.background = background;
    shown.blink = blink;
    shown.anything_sent = anything_sent;
    shown.bells = bells;
}

[[noreturn]] void terminal_broken(const char* what)
{
    std::fprintf(stderr, "terminal at row %u, column %u (%s), %ux%u\n", shown.row, shown.column,
                 shown.cursor_known ? "known" : "after the last column", shown.columns, shown.rows);
    fuzz::broken(what);
}

void require_cursor(const char* what)
{
    if (!shown.cursor_known)
        terminal_broken(what);
}

void terminal_line_feed()
{
    require_cursor("an LF after a character in the last column");
    if (shown.row + 1 < shown.rows) {
        ++shown.row;
        return;
    }
    const std::size_t width = shown.columns;
    for (std::size_t index = 0; index + width < shown.cells.size(); ++index)
        shown.cells[index] = shown.cells[index + width];
    for (std::size_t index = 0; index + width < shown.cells.size(); ++index)
        shown.colours[index] = shown.colours[index + width];
    for (std::size_t index = shown.cells.size() - width; index < shown.cells.size(); ++index) {
        shown.cells[index] = U' ';
        shown.colours[index] = blank_colours();
    }
}

void terminal_character(char32_t code_point)
{
    require_cursor("a character after a character in the last column");
    shown.cells[static_cast<std::size_t>(shown.row) * shown.columns + shown.column] = code_point;
    shown.colours[static_cast<std::size_t>(shown.row) * shown.columns + shown.column] =
        colours_in_force();
    if (++shown.column == shown.columns) {
        shown.column = static_cast<std::uint16_t>(shown.columns - 1);
        shown.cursor_known = false;
    }
}

// The numbers of a control sequence; an empty one is `fallback`.
std::vector<unsigned> sequence_numbers(unsigned fallback)
{
    std::vector<unsigned> numbers{0};
    bool empty = true;
    for (std::uint8_t byte : shown.parameters) {
        if (byte == ';') {
            if (empty)
                numbers.back() = fallback;
            numbers.push_back(0);
            empty = true;
        } else if (byte >= '0' && byte <= '9') {
            numbers.back() = numbers.back() * 10 + (byte - '0');
            if (numbers.back() > 100000)
                terminal_broken("a control sequence with a huge number");
            empty = false;
        } else {
            terminal_broken("a control sequence with a parameter byte other than digits and ;");
        }
    }
    if (empty)
        numbers.back() = fallback;
    return numbers;
}

void terminal_sequence(std::uint8_t final)
{
    const std::vector<std::uint8_t> parameters = shown.parameters;
    auto are = [&](const char* text) {
        return parameters == byte_string(text, text + std::strlen(text));
    };
    if (final == 'r' || (final == 'l' && are("?6"))) {
        if (!are("") && !are("?6"))
            terminal_broken("a scroll region other than the whole screen");
        shown.row = 0;
        shown.column = 0;
        shown.cursor_known = true;
    } else if (final == 'h' || final == 'l') {
        if (!(final == 'l' && are("4")) && !(final == 'h' && (are("?7") || are("?25"))))
            terminal_broken("a mode other than insert off, autowrap on or the cursor shown");
    } else if (final == 'm') {
        for (const unsigned code : sequence_numbers(0)) {
            if (code == 0) {
                shown.foreground = shown.background = -1;
                shown.blink = false;
            } else if (code == 5 || code == 25) {
                shown.blink = code == 5;
            } else if (code >= 30 && code <= 37) {
                shown.foreground = static_cast<int>(code - 30);
            } else if (code >= 90 && code <= 97) {
                shown.foreground = static_cast<int>(code - 90 + 8);
            } else if (code == 39) {
                shown.foreground = -1;
            } else if (code >= 40 && code <= 47) {
                shown.background = static_cast<int>(code - 40);
            } else if (code == 49) {
                shown.background = -1;
            } else {
                terminal_broken("a colour sequence with a code this terminal doesn't know");
            }
        }
    } else if (final == 'J') {
        if (!are("2"))
            terminal_broken("an erase sequence other than the whole screen");
        for (char32_t& cell : shown.cells)
            cell = U' ';
        shown.colours.assign(shown.colours.size(), blank_colours());
    } else if (final == 'H') {
        const std::vector<unsigned> numbers = sequence_numbers(1);
        if (numbers.size() > 2)
            terminal_broken("a cursor position with more than two numbers");
        const unsigned row = numbers[0];
        const unsigned column = numbers.size() > 1 ? numbers[1] : 1;
        if (row < 1 || row > shown.rows || column < 1 || column > shown.columns)
            terminal_broken("a cursor position off the screen");
        shown.row = static_cast<std::uint16_t>(row - 1);
        shown.column = static_cast<std::uint16_t>(column - 1);
        shown.cursor_known = true;
    } else if (final == 'C') {
        require_cursor("a cursor move forward after a character in the last column");
        const std::vector<unsigned> numbers = sequence_numbers(1);
        if (numbers.size() != 1)
            terminal_broken("a cursor move forward with more than one number");
        if (shown.column + numbers[0] >= shown.columns)
            terminal_broken("a cursor move forward past the last column");
        shown.column = static_cast<std::uint16_t>(shown.column + numbers[0]);
    } else {
        terminal_broken("a control sequence this terminal doesn't know");
    }
}

void terminal_byte(std::uint8_t byte)
{
    switch (shown.current) {
    case terminal::state::escape:
        if (byte == '(') {
            shown.current = terminal::state::character_set;
            return;
        }
        if (byte != '[')
            terminal_broken("an ESC that does not start a control sequence");
        shown.current = terminal::state::sequence;
        shown.parameters.clear();
        return;
    case terminal::state::character_set:
        if (byte != 'B')
            terminal_broken("a character set other than ASCII for G0");
        shown.current = terminal::state::ground;
        return;
    case terminal::state::sequence:
        if (byte >= 0x20 && byte <= 0x3F) {
            shown.parameters.push_back(byte);
        } else if (byte >= 0x40 && byte <= 0x7E) {
            shown.current = terminal::state::ground;
            terminal_sequence(byte);
        } else {
            terminal_broken("a control sequence broken off by a byte that can't be in it");
        }
        return;
    case terminal::state::ground:
        break;
    }

    if (shown.bytes_missing > 0) {
        if ((byte & 0xC0) != 0x80)
            terminal_broken("a UTF-8 character cut short");
        shown.code_point = shown.code_point << 6 | (byte & 0x3F);
        if (--shown.bytes_missing == 0) {
            if (shown.code_point < shown.smallest ||
                (shown.code_point >= 0xD800 && shown.code_point <= 0xDFFF))
                terminal_broken("malformed UTF-8");
            if (shown.code_point < 0xA0)
                terminal_broken("a C1 control code");
            terminal_character(shown.code_point);
        }
        return;
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
        shown.code_point = byte & 0x1F, shown.bytes_missing = 1, shown.smallest = 0x80;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        shown.code_point = byte & 0x0F, shown.bytes_missing = 2, shown.smallest = 0x800;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        shown.code_point = byte & 0x07, shown.bytes_missing = 3, shown.smallest = 0x10000;
    } else if (byte >= 0x80) {
        terminal_broken("a byte that is no UTF-8");
    } else if (byte >= 32 && byte < 127) {
        terminal_character(byte);
    } else if (byte == 27) {
        shown.current = terminal::state::escape;
    } else if (byte == 7) {
        ++shown.bells;
    } else if (byte == 8) {
        require_cursor("a BS after a character in the last column");
        if (shown.column > 0)
            --shown.column;
    } else if (byte == 13) {
        require_cursor("a CR after a character in the last column");
        shown.column = 0;
    } else if (byte == 10) {
        terminal_line_feed();
    } else if (byte == 15) {
        // SI: G0 selected, which is ASCII.
    } else {
        std::fprintf(stderr, "byte %02X\n", byte);
        terminal_broken("a control code other than BEL, BS, CR, LF, SI and ESC was sent");
    }
}

// ---------------------------------------------------------------------------
// The fake device.

struct keyboard {
    byte_string keys;
    std::size_t next_key = 0;
    byte_string sizes;
    std::size_t next_size = 0;
    bool device_ends_program = false;  // else: the keyboard is gone
};

keyboard typing;
bool resize_requested = false;
std::jmp_buf program_end;

// The sizes a wait can end with a resize to: read size 250 + the index.
constexpr console::screen_size resize_sizes[] = {{1, 1},   {1000, 1000}, {600, 3},
                                                 {3, 300}, {80, 25},     {7, 2}};
constexpr int first_resize_read = 250;
static_assert(first_resize_read + std::size(resize_sizes) == 256);

void resize_to(console::screen_size size)
{
    resize_terminal(size.columns, size.rows);
    resize_requested = true;
}
bool program_ended = false;
std::size_t bells_written = 0;

const char* step_name = "binding";

[[noreturn]] void screen_broken(const char* what)
{
    std::fprintf(stderr, "during %s\n", step_name);
    fuzz::broken(what);
}

// What the row storage must hold to at any time: each row's cells within its
// storage and the grid's width (its storage may be wider, from before a
// narrowing), its changed cells within the width, every
// row with changed cells among the grid's changed rows, the ring's top a row.
void check_storage()
{
    const console::screen_grid& grid = the_screen.grid;
    if (grid.top >= grid.rows)
        screen_broken("the ring's top is not a row");
    if (grid.changed_top > grid.changed_bottom || grid.changed_bottom > grid.rows)
        screen_broken("the changed rows are not rows of the grid");
    for (std::uint16_t row = 0; row < grid.rows; ++row) {
        const console::screen_row& held = grid.record(row);
        if (!grid.row_is_current(held))
            continue;
        if (held.length > held.capacity || held.length > grid.columns)
            screen_broken("a row holds more cells than its storage or the grid's width");
        if (held.changed_from > held.changed_to || held.changed_to > grid.columns)
            screen_broken("a row's changed cells are off the row");
        if (held.changed_from < held.changed_to &&
            (row < grid.changed_top || row >= grid.changed_bottom))
            screen_broken("a row with changed cells is not among the changed rows");
    }
}

void check_cursor()
{
    const console::screen_grid& grid = the_screen.grid;
    if (grid.cursor_column >= grid.columns || grid.cursor_row >= grid.rows)
        screen_broken("the cursor is off the grid");
    check_storage();
}

// What must hold whenever the grid has just been shown.
void check_shown()
{
    const console::screen_grid& grid = the_screen.grid;
    check_cursor();
    if (resize_requested)
        screen_broken("the grid was shown without the resize that was asked for");
    if (grid.columns != shown.columns || grid.rows != shown.rows) {
        std::fprintf(stderr, "grid %ux%u, terminal %ux%u\n", grid.columns, grid.rows, shown.columns,
                     shown.rows);
        screen_broken("the grid does not have the terminal's size");
    }
    if (shown.current != terminal::state::ground || shown.bytes_missing != 0)
        screen_broken("what was sent stops amid a control sequence or a character");
    if (grid.changed_top != grid.changed_bottom)
        screen_broken("changed rows are left after a render");
    for (std::uint16_t row = 0; row < grid.rows; ++row)
        for (std::uint16_t column = 0; column < grid.columns; ++column) {
            const std::size_t index = static_cast<std::size_t>(row) * grid.columns + column;
            const std::uint8_t code = grid.at(row, column).code;
            if (shown.cells[index] != console::cp866_glyphs[code]) {
                std::fprintf(stderr, "row %u, column %u: grid %02X, terminal U+%04X\n", row, column,
                             code, static_cast<unsigned>(shown.cells[index]));
                screen_broken("the terminal does not show what the grid holds");
            }
            const std::uint8_t attribute = grid.at(row, column).attribute;
            if (shown.colours[index] !=
                (attribute == console::blank_attribute ? default_colours : attribute)) {
                std::fprintf(stderr, "row %u, column %u: grid attribute %02X, terminal %X\n", row,
                             column, attribute, static_cast<unsigned>(shown.colours[index]));
                screen_broken("the terminal does not show a cell in its colours");
            }
        }
    if (shown.anything_sent && (!shown.cursor_known || shown.row != grid.cursor_row ||
                                shown.column != grid.cursor_column)) {
        std::fprintf(stderr, "grid cursor row %u column %u\n", grid.cursor_row, grid.cursor_column);
        terminal_broken("the terminal's cursor is not where the grid's is");
    }
    if (shown.bells != bells_written) {
        std::fprintf(stderr, "BELs written %zu, rung %zu\n", bells_written, shown.bells);
        screen_broken("the terminal did not ring once for every BEL written");
    }
}

int fake_read_keys(std::uint8_t* into, int size, int timeout_ms)
{
    check_shown();  // the editor shows the echo before it waits
    if (typing.next_size < typing.sizes.size()) {
        const int wanted = typing.sizes[typing.next_size++];
        if (wanted == 0)
            return timeout_ms >= 0 ? console::keys_timed_out : console::keys_interrupted;
        if (wanted >= first_resize_read) {
            resize_to(resize_sizes[wanted - first_resize_read]);
            return console::keys_interrupted;
        }
        if (wanted < size)
            size = wanted;
    }
    const std::size_t left = typing.keys.size() - typing.next_key;
    if (left == 0) {
        if (typing.device_ends_program)
            the_screen.device->end_program(0);
        return console::keyboard_gone;
    }
    std::size_t count = static_cast<std::size_t>(size);
    if (count > left)
        count = left;
    for (std::size_t index = 0; index < count; ++index)
        into[index] = typing.keys[typing.next_key++];
    return static_cast<int>(count);
}

void fake_show_bytes(const std::uint8_t* bytes, std::size_t length)
{
    if (length > 0)
        shown.anything_sent = true;
    for (std::size_t index = 0; index < length; ++index)
        terminal_byte(bytes[index]);
    // A render sends full buffers as it goes and the rest at its end.
    if (length < console::render_output::capacity)
        check_shown();
}

void fake_discard_keys() {}

bool fake_take_repaint_request()
{
    const bool requested = resize_requested;
    resize_requested = false;
    return requested;
}

console::screen_size fake_terminal_size() { return {shown.columns, shown.rows}; }

void fake_end_program(std::uint16_t)
{
    program_ended = true;
    std::longjmp(program_end, 1);
}

const console::screen_device fake_device = {
    .read_keys = fake_read_keys,
    .show_bytes = fake_show_bytes,
    .discard_keys = fake_discard_keys,
    .take_repaint_request = fake_take_repaint_request,
    .terminal_size = fake_terminal_size,
    .end_program = fake_end_program,
};

// The line editor, with a look at every line it hands to the stream.
std::uint16_t checked_line_editor(console::text_stream& stream)
{
    const std::uint16_t error = console::line_editor(stream);
    if (error != console::io_error::none)
        screen_broken("the line editor failed");
    const std::uint16_t count = stream.count;
    if (count < 2 || count > console::stream_buffer_size)
        screen_broken("a line handed to the stream is not 2 to 128 bytes");
    if (stream.buffer[count - 2] != 13 || stream.buffer[count - 1] != 10)
        screen_broken("a line handed to the stream does not end in CR LF");
    if (count - 2 > console::max_line_characters)
        screen_broken("a line handed to the stream holds more than 126 characters");
    for (std::uint16_t index = 0; index + 2 < count; ++index)
        if (stream.buffer[index] < 32)
            screen_broken("a line handed to the stream holds a control code");
    return error;
}

console::stream_driver checked_input_driver;

// The screen writer, counting the BELs it is given.
std::uint16_t counting_screen_writer(console::text_stream& stream)
{
    for (std::uint16_t index = 0; index < stream.count; ++index)
        bells_written += stream.buffer[index] == 7;
    return console::screen_writer(stream);
}

console::stream_driver counting_output_driver;

enum class step_kind : std::uint8_t {
    write,
    clear,
    read_line,
    read_integer,
    skip_line,
    resize,
    attribute,
    move,
    clear_to_line_end,
    wait_for_key,
    key_is_waiting,
};
constexpr std::uint8_t step_kinds = 11;

struct step {
    step_kind kind;
    std::uint8_t maximum_length;  // read_line; set_text_attribute: the attribute
    byte_string bytes;
    console::screen_size size;
    std::int16_t column;  // move_cursor
    std::int16_t row;
};

// 1 + v % 1000 with the top two bits set (sizes up to 1000, rarer: they take
// long to paint and check), else 1 + v % 40.
std::uint16_t size_from(std::int16_t value)
{
    const auto bits = static_cast<std::uint16_t>(value);
    constexpr std::uint16_t large = 0xC000;
    return static_cast<std::uint16_t>(
        1 + ((bits & large) == large ? (bits & ~large) % 1000 : bits % 40));
}

// What each step is called in a report, in the order of step_kind.
constexpr const char* step_names[] = {
    "a write",           "clear_screen", "read_line",          "read_integer",
    "skip_line",         "a resize",     "set_text_attribute", "move_cursor",
    "clear_to_line_end", "wait_for_key", "key_is_waiting",
};
static_assert(std::size(step_names) == step_kinds);
static_assert(static_cast<std::uint8_t>(step_kind::key_is_waiting) + 1 == step_kinds);

const char* name_of(step_kind kind) { return step_names[static_cast<std::uint8_t>(kind)]; }

// Runs the steps; a longjmp from the device's end_program lands here.
void run_steps(const std::vector<step>& steps)
{
    static std::size_t next;
    next = 0;
    if (setjmp(program_end) != 0)
        return;
    for (; next < steps.size(); ++next) {
        const step& current = steps[next];
        step_name = name_of(current.kind);
        switch (current.kind) {
        case step_kind::write:
            console::write_text(
                console::standard_output,
                {current.bytes.data(), static_cast<std::uint16_t>(current.bytes.size())});
            console::finish_write(console::standard_output);
            break;
        case step_kind::clear:
            console::clear_screen();
            break;
        case step_kind::read_line: {
            console::short_text text;
            console::read_line(console::standard_input, text, current.maximum_length);
            for (std::uint8_t index = 0; index < text.length; ++index)
                if (text.bytes[index] < 32)
                    screen_broken("read_line gave a control code from the screen");
            break;
        }
        case step_kind::read_integer:
            console::read_integer(console::standard_input);
            break;
        case step_kind::skip_line:
            console::skip_line(console::standard_input);
            break;
        case step_kind::resize:
            // Taken by the next write, clear or wait.
            resize_to(current.size);
            continue;
        case step_kind::attribute:
            console::set_text_attribute(current.maximum_length);
            if (console::text_attribute() != current.maximum_length)
                screen_broken("text_attribute is not the attribute set");
            break;
        case step_kind::move: {
            console::move_cursor(current.column, current.row);
            const console::screen_grid& grid = the_screen.grid;
            auto clamped = [](int place, int count) {
                return place < 1 ? 1 : place > count ? count : place;
            };
            if (console::cursor_column() != clamped(current.column, grid.columns) ||
                console::cursor_row() != clamped(current.row, grid.rows))
                screen_broken("the cursor is not at the place asked for, on the screen");
            break;
        }
        case step_kind::clear_to_line_end: {
            console::clear_to_line_end();
            const console::screen_grid& grid = the_screen.grid;
            for (std::uint16_t column = grid.cursor_column; column < grid.columns; ++column)
                if (grid.at(grid.cursor_row, column) !=
                    console::screen_cell{32, console::text_attribute()})
                    screen_broken(
                        "clear_to_line_end left a cell that is no blank in the attribute");
            break;
        }
        case step_kind::wait_for_key: {
            const int key = console::wait_for_key();
            if (!(key >= 0 && key <= 255) &&
                !(console::is_named_key(key) && console::named_key_of(key) >= console::key_up &&
                  console::named_key_of(key) <= console::key_f12))
                screen_broken("wait_for_key gave something that is no key");
            break;
        }
        case step_kind::key_is_waiting:
            console::key_is_waiting();
            break;
        }
        // A write and a clear show what they did; a read may leave the echo
        // of its Enter for the next render.
        if (current.kind == step_kind::write || current.kind == step_kind::clear)
            check_shown();
        else
            check_cursor();
        // A read of no number leaves error 106, and a program's check would
        // stop there; the steps go on from the same screen instead.
        console::pending_io_error = console::io_error::none;
    }
}

// ---------------------------------------------------------------------------
// The grid alone, with the renderer, against a plain grid: columns x rows
// cells in one array, doing everything the simple way. After every step the
// grid must hold what the plain grid holds, cell by cell, attributes
// included; after every render the terminal shows it.

struct plain_grid {
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
    std::uint16_t cursor_row = 0;
    std::uint16_t cursor_column = 0;
    std::uint8_t attribute = console::blank_attribute;
    std::vector<console::screen_cell> cells;

    console::screen_cell& at(unsigned row, unsigned column)
    {
        return cells[static_cast<std::size_t>(row) * columns + column];
    }
};

plain_grid model;

void model_clear()
{
    model.cells.assign(model.cells.size(), {32, model.attribute});
    model.cursor_row = 0;
    model.cursor_column = 0;
}

void model_line_feed()
{
    if (model.cursor_row + 1 < model.rows) {
        ++model.cursor_row;
        return;
    }
    model.cells.erase(model.cells.begin(), model.cells.begin() + model.columns);
    model.cells.insert(model.cells.end(), model.columns, {32, model.attribute});
}

void model_put(std::uint8_t byte)
{
    if (byte == 7) {
        ++bells_written;
    } else if (byte == 8) {
        if (model.cursor_column > 0)
            --model.cursor_column;
    } else if (byte == 10) {
        model_line_feed();
    } else if (byte == 13) {
        model.cursor_column = 0;
    } else {
        model.at(model.cursor_row, model.cursor_column) = {byte, model.attribute};
        if (++model.cursor_column == model.columns) {
            model.cursor_column = 0;
            model_line_feed();
        }
    }
}

void model_resize(std::uint16_t columns, std::uint16_t rows)
{
    const unsigned scrolled_away = model.cursor_row >= rows ? model.cursor_row - (rows - 1u) : 0;
    std::vector<console::screen_cell> cells(static_cast<std::size_t>(columns) * rows,
                                            {32, model.attribute});
    for (unsigned row = 0; row < rows; ++row)
        for (unsigned column = 0; column < columns; ++column)
            if (row + scrolled_away < model.rows && column < model.columns)
                cells[static_cast<std::size_t>(row) * columns + column] =
                    model.at(row + scrolled_away, column);
    model.cells = std::move(cells);
    model.columns = columns;
    model.rows = rows;
    model.cursor_row = static_cast<std::uint16_t>(model.cursor_row - scrolled_away);
    if (model.cursor_column >= columns)
        model.cursor_column = static_cast<std::uint16_t>(columns - 1);
}

void check_against_model()
{
    const console::screen_grid& grid = the_screen.grid;
    check_cursor();
    if (grid.columns != model.columns || grid.rows != model.rows)
        screen_broken("the grid's size is not the plain grid's");
    if (grid.cursor_row != model.cursor_row || grid.cursor_column != model.cursor_column)
        screen_broken("the grid's cursor is not the plain grid's");
    for (std::uint16_t row = 0; row < grid.rows; ++row)
        for (std::uint16_t column = 0; column < grid.columns; ++column) {
            const console::screen_cell cell = grid.at(row, column);
            const console::screen_cell expected = model.at(row, column);
            if (cell != expected) {
                std::fprintf(stderr, "row %u, column %u: grid %02X/%02X, plain grid %02X/%02X\n",
                             row, column, cell.code, cell.attribute, expected.code,
                             expected.attribute);
                screen_broken("the grid differs from the plain grid");
            }
        }
}

void render_grid()
{
    console::render(the_screen.grid, the_screen.view, the_screen.output);
    fake_show_bytes(the_screen.output.bytes, the_screen.output.count);
    the_screen.output.count = 0;
    // Nothing is left to send.
    console::render(the_screen.grid, the_screen.view, the_screen.output);
    if (the_screen.output.count != 0)
        screen_broken("a second render sent more");
}

// The steps (kind % 9): bytes written (a length and the bytes), a cell
// stored (row, column, code, attribute), the attribute set, a clear, a
// resize (columns and rows as the screen's steps read them), a render, a
// repaint of everything, the cursor placed (row, column), the rest of the
// cursor's row cleared.
void run_grid_steps(fuzz::input_reader& reader)
{
    console::screen_grid& grid = the_screen.grid;
    model = {};
    model.columns = grid.columns;
    model.rows = grid.rows;
    model.cells.assign(static_cast<std::size_t>(grid.columns) * grid.rows,
                       {32, console::blank_attribute});
    while (!reader.at_end()) {
        switch (reader.byte() % 9) {
        case 0:
            step_name = "bytes put on the grid";
            for (std::uint8_t byte : reader.bytes(reader.byte())) {
                console::put_screen_byte(grid, byte);
                model_put(byte);
            }
            break;
        case 1: {
            step_name = "a cell stored";
            const auto row = static_cast<std::uint16_t>(reader.byte() % grid.rows);
            const auto column = static_cast<std::uint16_t>(
                static_cast<std::uint16_t>(reader.int16()) % grid.columns);
            const console::screen_cell cell = {reader.byte(), reader.byte()};
            console::store_cell(grid, row, column, cell);
            model.at(row, column) = cell;
            break;
        }
        case 2:
            step_name = "the attribute set";
            grid.attribute = model.attribute = reader.byte();
            break;
        case 3:
            step_name = "a clear";
            console::clear_grid(grid);
            model_clear();
            break;
        case 4: {
            step_name = "a resize";
            const std::uint16_t columns = size_from(reader.int16());
            const std::uint16_t rows = size_from(reader.int16());
            if (!console::resize_grid(grid, columns, rows))
                fuzz::broken("no memory for a resize");
            model_resize(columns, rows);
            resize_terminal(columns, rows);
            the_screen.view.content_known = false;
            break;
        }
        case 5:
            step_name = "a render";
            render_grid();
            break;
        case 6:
            step_name = "a repaint";
            the_screen.view.content_known = false;
            render_grid();
            break;
        case 7:
            step_name = "the cursor placed";
            grid.cursor_row = model.cursor_row =
                static_cast<std::uint16_t>(reader.byte() % grid.rows);
            grid.cursor_column = model.cursor_column =
                static_cast<std::uint16_t>(reader.byte() % grid.columns);
            break;
        case 8:
            step_name = "the rest of the row cleared";
            console::clear_to_row_end(grid);
            for (unsigned column = model.cursor_column; column < model.columns; ++column)
                model.at(model.cursor_row, column) = {32, model.attribute};
            break;
        }
        check_against_model();
    }
    step_name = "the last render";
    render_grid();
}

// A screen of columns x rows bound to the fake terminal, shown blank, with
// no resize asked for and no BEL counted yet.
void bind_fresh_screen(std::uint16_t columns, std::uint16_t rows)
{
    resize_requested = false;
    bells_written = 0;
    step_name = "binding";
    reset_terminal(columns, rows);
    if (!console::bind_screen(fake_device, columns, rows))
        fuzz::broken("no memory for the screen's cells");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::input_reader reader(data, size);
    // Small screens are the more likely: they take less time to paint.
    const std::uint16_t columns = size_from(reader.int16());
    const std::uint8_t size_of_rows = reader.byte();
    const auto rows = static_cast<std::uint16_t>(
        1 + ((size_of_rows & 0x80) != 0 ? (size_of_rows & 0x7F) % 100 : size_of_rows % 12));
    const std::uint8_t flags = reader.byte();
    if ((flags & 2) != 0) {
        bind_fresh_screen(columns, rows);
        run_grid_steps(reader);
        return 0;
    }
    std::vector<step> steps(reader.byte());
    for (step& current : steps) {
        current.kind = static_cast<step_kind>(reader.byte() % step_kinds);
        if (current.kind == step_kind::write) {
            current.bytes = reader.bytes(reader.byte());
        } else if (current.kind == step_kind::read_line) {
            current.maximum_length = reader.byte();
        } else if (current.kind == step_kind::resize) {
            current.size.columns = size_from(reader.int16());
            current.size.rows = size_from(reader.int16());
        } else if (current.kind == step_kind::attribute) {
            current.maximum_length = reader.byte();
        } else if (current.kind == step_kind::move) {
            current.column = reader.int16();
            current.row = reader.int16();
        }
    }
    typing = {};
    typing.sizes = reader.bytes(reader.byte());
    typing.keys = reader.rest();
    typing.device_ends_program = (flags & 1) != 0;

    console::pending_io_error = console::io_error::none;
    // A break that ended the input before stays pending, as in a program.
    console::break_flag = console::no_break;
    program_ended = false;
    bind_fresh_screen(columns, rows);
    checked_input_driver = *console::standard_input.driver;
    checked_input_driver.transfer = checked_line_editor;
    console::standard_input.driver = &checked_input_driver;
    counting_output_driver = *console::standard_output.driver;
    counting_output_driver.transfer = counting_screen_writer;
    counting_output_driver.flush = counting_screen_writer;
    console::standard_output.driver = &counting_output_driver;

    run_steps(steps);
    step_name = program_ended ? "the end of the program" : "the end of the steps";
    if (program_ended)
        check_shown();  // the program's end shows the screen first
    else
        check_cursor();
    console::pending_io_error = console::io_error::none;
    return 0;
}
