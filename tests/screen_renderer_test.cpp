// The renderer on a grid of its own. Besides the bytes it makes, a small model
// of a terminal plays them back, so every test can also see that the
// terminal ends up showing the grid.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/cp866.h"
#include "console/screen_grid.h"
#include "console/screen_renderer.h"
#include "tests/test_text.h"

namespace {

using namespace console;
using test_support::full_erase;

// A terminal as far as the renderer may count on one: it obeys CR, LF (which
// scrolls on the bottom row), BS, BEL, ESC [ row ; column H, ESC [ n C,
// ESC [ 2 J and SGR (ESC [ ... m) with the codes 0, 5, 25, 30-37, 39,
// 40-47, 49 and 90-97, and shows UTF-8. After a character in the last
// column, terminals disagree about where the cursor is; so does this model,
// which takes anything but an absolute move from there as a fault. Its cursor
// is unknown at the start, too. Terminals disagree, too, about the colours
// of the cells an erase or a scroll brings in when other colours than the
// default ones are in force: such cells have no known colours here.
//
// It also keeps the modes an earlier program may have left (a scroll region,
// origin mode, insert mode, autowrap off, the cursor hidden, line drawing in
// G0 or G1 shifted in) and the sequences that set them back; text written in
// a mode the renderer does not expect is a fault.
class model_terminal {
  public:
    // The colours of a cell: a screen attribute byte, or one of these.
    static constexpr int default_colours = 0x100;
    static constexpr int mixed_colours = -2;  // one of them the default, one not
    static constexpr int unknown_colours = -1;

    void reset(int columns, int rows)
    {
        columns_ = columns;
        rows_ = rows;
        cells_.assign(static_cast<std::size_t>(columns) * rows, U' ');
        colours_.assign(cells_.size(), default_colours);
        foreground_ = background_ = -1;
        blink_ = false;
        row_ = rows - 1;
        column_ = columns - 1;
        position_uncertain_ = true;
        modes_ = {};
        beeps = 0;
        scrolls = 0;
        faults.clear();
    }

    // The modes a careless program leaves behind.
    void leave_in_odd_modes()
    {
        modes_ = {.scroll_region_is_whole_screen = false,
                  .origin_mode = true,
                  .insert_mode = true,
                  .autowrap = false,
                  .cursor_shown = false,
                  .ascii_in_g0 = false,
                  .g1_shifted_in = true};
    }

    // The modes a program that shows the grid relies on.
    bool modes_as_expected() const { return modes_ == terminal_modes{}; }

    void feed(const std::string& bytes)
    {
        for (std::size_t at = 0; at < bytes.size();) {
            const auto byte = static_cast<unsigned char>(bytes[at]);
            if (byte == 0x1B)
                at = control_sequence(bytes, at);
            else if (byte < 0x20 || byte == 0x7F)
                control(byte), ++at;
            else
                at = character(bytes, at);
        }
    }

    char32_t at(int row, int column) const
    {
        return cells_[static_cast<std::size_t>(row) * columns_ + column];
    }
    int colours_at(int row, int column) const
    {
        return colours_[static_cast<std::size_t>(row) * columns_ + column];
    }
    // The colours a character written now takes.
    int colours_in_force() const
    {
        if (foreground_ < 0 && background_ < 0 && !blink_)
            return default_colours;
        if (foreground_ < 0 || background_ < 0)
            return mixed_colours;
        static constexpr int screen_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        return screen_colour[foreground_ % 8] + (foreground_ >= 8 ? 8 : 0) +
               (screen_colour[background_] << 4) + (blink_ ? 0x80 : 0);
    }
    std::string row_text(int row) const
    {
        std::string text;
        for (int column = 0; column < columns_; ++column) {
            std::uint8_t encoded[3];
            const std::size_t length = encode_utf8(at(row, column), encoded);
            text.append(encoded, encoded + length);
        }
        return text;
    }
    int row() const { return row_; }
    int column() const { return column_; }
    bool position_uncertain() const { return position_uncertain_; }

    int beeps = 0;
    int scrolls = 0;  // line feeds on the bottom row
    std::vector<std::string> faults;

  private:
    struct terminal_modes {
        bool scroll_region_is_whole_screen = true;
        bool origin_mode = false;
        bool insert_mode = false;
        bool autowrap = true;
        bool cursor_shown = true;
        bool ascii_in_g0 = true;
        bool g1_shifted_in = false;

        friend bool operator==(const terminal_modes&, const terminal_modes&) = default;
    };

    // Setting the scroll region or origin mode moves the cursor home.
    void home()
    {
        row_ = 0;
        column_ = 0;
        position_uncertain_ = false;
    }

    void set_mode(const std::string& parameters, bool on)
    {
        if (parameters == "?6") {
            modes_.origin_mode = on;
            home();
        } else if (parameters == "4") {
            modes_.insert_mode = on;
        } else if (parameters == "?7") {
            modes_.autowrap = on;
        } else if (parameters == "?25") {
            modes_.cursor_shown = on;
        } else {
            faults.push_back("unexpected mode " + parameters);
        }
    }

    void relative_move()
    {
        if (position_uncertain_)
            faults.push_back("relative move from an uncertain cursor position");
    }

    void control(unsigned char byte)
    {
        switch (byte) {
        case '\a':
            ++beeps;
            return;
        case '\b':
            relative_move();
            if (column_ > 0)
                --column_;
            return;
        case '\r':
            relative_move();
            column_ = 0;
            return;
        case '\x0e':
            modes_.g1_shifted_in = true;
            return;
        case '\x0f':
            modes_.g1_shifted_in = false;
            return;
        case '\n':
            relative_move();
            if (row_ + 1 == rows_ && !modes_.scroll_region_is_whole_screen)
                faults.push_back("line feed on the bottom row inside a scroll region");
            if (row_ + 1 < rows_) {
                ++row_;
            } else {
                ++scrolls;
                cells_.erase(cells_.begin(), cells_.begin() + columns_);
                cells_.insert(cells_.end(), static_cast<std::size_t>(columns_), U' ');
                colours_.erase(colours_.begin(), colours_.begin() + columns_);
                colours_.insert(colours_.end(), static_cast<std::size_t>(columns_),
                                blank_colours());
            }
            return;
        default:
            faults.push_back("control byte " + std::to_string(byte));
        }
    }

    std::size_t control_sequence(const std::string& bytes, std::size_t at)
    {
        std::size_t next = at + 1;
        if (next + 1 < bytes.size() && bytes[next] == '(') {
            modes_.ascii_in_g0 = bytes[next + 1] == 'B';
            return next + 2;
        }
        if (next >= bytes.size() || bytes[next] != '[') {
            faults.push_back("ESC not followed by [");
            return next;
        }
        ++next;
        std::string parameters;
        while (next < bytes.size() && ((bytes[next] >= '0' && bytes[next] <= '9') ||
                                       bytes[next] == ';' || bytes[next] == '?'))
            parameters += bytes[next++];
        if (next >= bytes.size()) {
            faults.push_back("control sequence cut short");
            return next;
        }
        const char final = bytes[next++];
        std::vector<int> numbers{0};
        for (char digit : parameters) {
            if (digit == ';')
                numbers.push_back(0);
            else
                numbers.back() = numbers.back() * 10 + (digit - '0');
        }
        if (parameters.starts_with('?') || final == 'h' || final == 'l') {
            if (final == 'h' || final == 'l')
                set_mode(parameters, final == 'h');
            else
                faults.push_back("unexpected control sequence " + parameters + final);
        } else if (final == 'r') {
            modes_.scroll_region_is_whole_screen =
                parameters.empty() ||
                (numbers[0] <= 1 && (numbers.size() < 2 || numbers[1] == 0 || numbers[1] >= rows_));
            home();
        } else if (final == 'H' && numbers.size() <= 2) {
            if (modes_.origin_mode)
                faults.push_back("cursor position in origin mode");
            const int row = numbers[0] == 0 ? 1 : numbers[0];
            const int column = numbers.size() < 2 || numbers[1] == 0 ? 1 : numbers[1];
            if (row > rows_ || column > columns_)
                faults.push_back("cursor position outside the screen");
            row_ = row - 1;
            column_ = column - 1;
            position_uncertain_ = false;
        } else if (final == 'C' && numbers.size() == 1) {
            relative_move();
            const int count = numbers[0] == 0 ? 1 : numbers[0];
            if (column_ + count >= columns_)
                faults.push_back("forward move past the last column");
            column_ += count;
        } else if (final == 'J' && parameters == "2") {
            cells_.assign(cells_.size(), U' ');
            colours_.assign(colours_.size(), blank_colours());
        } else if (final == 'm') {
            select_graphic_rendition(numbers);
        } else {
            faults.push_back("unexpected control sequence " + parameters + final);
        }
        return next;
    }

    std::size_t character(const std::string& bytes, std::size_t at)
    {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 0;
        if (length == 0 || at + length > bytes.size()) {
            faults.push_back("malformed UTF-8");
            return at + 1;
        }
        char32_t code_point = length == 1 ? lead : length == 2 ? (lead & 0x1Fu) : (lead & 0x0Fu);
        for (std::size_t index = 1; index < length; ++index)
            code_point =
                (code_point << 6) | (static_cast<unsigned char>(bytes[at + index]) & 0x3Fu);
        if (position_uncertain_)
            faults.push_back("character written at an uncertain cursor position");
        if (modes_.insert_mode)
            faults.push_back("character inserted in insert mode");
        if (!modes_.ascii_in_g0 || modes_.g1_shifted_in)
            faults.push_back("character written in another character set");
        cells_[static_cast<std::size_t>(row_) * columns_ + column_] = code_point;
        colours_[static_cast<std::size_t>(row_) * columns_ + column_] = colours_in_force();
        if (column_ + 1 == columns_)
            position_uncertain_ = true;
        else
            ++column_;
        return at + length;
    }

    // What an erase or a scroll brings in.
    int blank_colours() const
    {
        return colours_in_force() == default_colours ? default_colours : unknown_colours;
    }

    void select_graphic_rendition(const std::vector<int>& codes)
    {
        for (const int code : codes) {
            if (code == 0) {
                foreground_ = background_ = -1;
                blink_ = false;
            } else if (code == 5 || code == 25) {
                blink_ = code == 5;
            } else if (code >= 30 && code <= 37) {
                foreground_ = code - 30;
            } else if (code >= 90 && code <= 97) {
                foreground_ = code - 90 + 8;
            } else if (code == 39) {
                foreground_ = -1;
            } else if (code >= 40 && code <= 47) {
                background_ = code - 40;
            } else if (code == 49) {
                background_ = -1;
            } else {
                faults.push_back("unexpected SGR code " + std::to_string(code));
            }
        }
    }

    int columns_ = 0;
    int rows_ = 0;
    terminal_modes modes_;
    std::vector<char32_t> cells_;
    std::vector<int> colours_;
    int foreground_ = -1;  // the terminal's colour numbers 0-15, -1 its default
    int background_ = -1;
    bool blink_ = false;
    int row_ = 0;
    int column_ = 0;
    bool position_uncertain_ = true;
};

// Large: kept in static storage, as the screen unit keeps its own.
screen_grid grid;
terminal_view view;
render_output output;
model_terminal terminal;
std::vector<std::string> full_buffers;  // what the renderer delivered itself when its buffer filled

void take_full_buffer(const std::uint8_t* bytes, std::size_t length)
{
    full_buffers.emplace_back(bytes, bytes + length);
}

std::string glyph(std::uint8_t code)
{
    std::uint8_t encoded[3];
    const std::size_t length = encode_utf8(cp866_glyphs[code], encoded);
    return {encoded, encoded + length};
}

// The bytes of the output that are C0 controls other than BEL, BS, LF and
// CR, ESC counting only where it begins ESC [ parameters and a final byte.
std::string stray_controls(const std::string& bytes)
{
    std::string stray;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte == 0x1B && at + 2 < bytes.size() && bytes[at + 1] == '(') {
            at += 2;  // a character set designated as G0
            continue;
        }
        if (byte == 0x1B) {
            std::size_t next = at + 1;
            if (next < bytes.size() && bytes[next] == '[') {
                ++next;
                while (next < bytes.size() && bytes[next] >= 0x30 && bytes[next] <= 0x3F)
                    ++next;
                if (next < bytes.size() && bytes[next] >= 0x40 && bytes[next] <= 0x7E) {
                    at = next;
                    continue;
                }
            }
            stray += static_cast<char>(byte);
        } else if ((byte < 0x20 && byte != 7 && byte != 8 && byte != 10 && byte != 13 &&
                    byte != 0x0F) ||
                   byte == 0x7F) {
            stray += static_cast<char>(byte);
        }
    }
    return stray;
}

// The output without its control sequences and control codes: the
// characters that went into cells.
std::string characters_sent(const std::string& bytes)
{
    std::string characters;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte == 0x1B && at + 1 < bytes.size() && bytes[at + 1] == '[') {
            at += 2;
            while (at < bytes.size() && bytes[at] >= 0x30 && bytes[at] <= 0x3F)
                ++at;
        } else if (byte == 0x1B && at + 1 < bytes.size() && bytes[at + 1] == '(') {
            at += 2;
        } else if (byte >= 0x20) {
            characters += static_cast<char>(byte);
        }
    }
    return characters;
}

class ScreenRendererTest : public ::testing::Test {
  protected:
    void SetUp() override { start(10, 3); }

    void start(std::uint16_t columns, std::uint16_t rows)
    {
        ASSERT_TRUE(reset_grid(grid, columns, rows, blank_attribute));
        reset_view(view);
        output.count = 0;
        output.deliver_full_buffer = take_full_buffer;
        full_buffers.clear();
        terminal.reset(columns, rows);
    }

    // One render: everything it made, also what it sent itself on the way,
    // played back on the model terminal.
    std::string render_now()
    {
        full_buffers.clear();
        render(grid, view, output);
        std::string bytes;
        for (const std::string& piece : full_buffers)
            bytes += piece;
        bytes.append(output.bytes, output.bytes + output.count);
        output.count = 0;
        terminal.feed(bytes);
        return bytes;
    }

    static void write(const std::string& bytes)
    {
        for (char byte : bytes)
            put_screen_byte(grid, static_cast<std::uint8_t>(byte));
    }

    static void place(std::uint16_t row, std::uint16_t column)
    {
        grid.cursor_row = row;
        grid.cursor_column = column;
    }

    // A cell set as a program's write would set it, any code included.
    static void store(std::uint16_t row, std::uint16_t column, std::uint8_t code)
    {
        store_cell(grid, row, column, {code, grid.attribute});
    }

    // The terminal shows every cell's glyph and has its cursor at the grid's.
    static void expect_terminal_shows_grid()
    {
        EXPECT_EQ(terminal.faults, std::vector<std::string>{});
        EXPECT_TRUE(terminal.modes_as_expected());
        for (std::uint16_t row = 0; row < grid.rows; ++row) {
            for (std::uint16_t column = 0; column < grid.columns; ++column) {
                if (terminal.at(row, column) != cp866_glyphs[grid.at(row, column).code]) {
                    ADD_FAILURE() << "row " << row << " column " << column << " shows U+"
                                  << std::hex << static_cast<unsigned>(terminal.at(row, column))
                                  << ", the grid holds "
                                  << static_cast<unsigned>(grid.at(row, column).code);
                    return;
                }
                const std::uint8_t attribute = grid.at(row, column).attribute;
                const int colours =
                    attribute == blank_attribute ? model_terminal::default_colours : attribute;
                if (terminal.colours_at(row, column) != colours) {
                    ADD_FAILURE() << "row " << row << " column " << column << " shows colours "
                                  << std::hex << terminal.colours_at(row, column)
                                  << ", the grid holds attribute "
                                  << static_cast<unsigned>(attribute);
                    return;
                }
            }
        }
        EXPECT_FALSE(terminal.position_uncertain());
        EXPECT_EQ(terminal.row(), grid.cursor_row);
        EXPECT_EQ(terminal.column(), grid.cursor_column);
    }
};

TEST_F(ScreenRendererTest, UnchangedGridRendersNothingAtAll)
{
    struct setup_case {
        const char* name;
        void (*prepare)();
    };
    const setup_case cases[] = {
        {"blank grid", [] {}},
        {"text on two rows", [] { write("one\r\ntwo"); }},
        {"after a scroll", [] { write("one\r\ntwo\r\nthree\r\nfour"); }},
        {"after a clear",
         [] {
             write("gone");
             clear_grid(grid);
         }},
        {"after a beep", [] { write("x\a"); }},
        {"after a repaint",
         [] {
             write("kept");
             view.content_known = false;
         }},
    };
    for (const setup_case& item : cases) {
        SCOPED_TRACE(item.name);
        start(10, 3);
        item.prepare();
        render_now();
        expect_terminal_shows_grid();
        EXPECT_EQ(render_now(), "");
        EXPECT_EQ(render_now(), "");
        expect_terminal_shows_grid();
    }
}

TEST_F(ScreenRendererTest, ChangedCellsAloneAreSentWithTheMovesBetweenThem)
{
    struct change_case {
        const char* name;
        void (*change)();
        std::string expected;
    };
    // The view starts in step with a blank grid, its cursor at the top left.
    const change_case cases[] = {
        {"one cell",
         [] {
             place(1, 4);
             write("A");
         },
         "\n\x1b[4CA"},
        {"adjacent cells",
         [] {
             place(1, 4);
             write("abc");
         },
         "\n\x1b[4Cabc"},
        {"two cells on one row",
         [] {
             place(0, 1);
             write("a");
             place(0, 6);
             write("b");
         },
         // The cells between two changed cells of a row go out with them.
         " a    b"},
        {"a short move over known cells is sent as those cells",
         [] {
             place(0, 2);
             write("a");
         },
         "  a"},
        {"a longer move is a cursor move",
         [] {
             place(0, 7);
             write("b");
         },
         "\x1b[7Cb"},
        {"cell at the cursor", [] { write("z"); }, "z"},
        {"cell left of the cursor",
         [] {
             store(0, 0, 'q');
             place(0, 1);
         },
         "q"},
        {"cursor move alone", [] { place(2, 7); }, "\x1b[3;8H"},
        {"blank written over a blank",
         [] {
             place(0, 3);
             write(" ");
         },
         "    "},
    };
    for (const change_case& item : cases) {
        SCOPED_TRACE(item.name);
        start(10, 3);
        render_now();
        ASSERT_EQ(render_now(), "");
        item.change();
        EXPECT_EQ(render_now(), item.expected);
        expect_terminal_shows_grid();
    }
}

TEST_F(ScreenRendererTest, ScrollIsTheTerminalsOwnAndOnlyTheNewCellsAreSent)
{
    struct scroll_case {
        const char* name;
        std::string written;  // after "first", "second" and "third" were shown
        int scrolls;
        std::vector<std::string> moved;  // texts that only moved up or scrolled away
        std::string cells;               // the characters sent, in order
        std::string before;              // of them, those sent before the scroll
    };
    const scroll_case cases[] = {
        {"one row", "\r\nnew", 1, {"second", "third"}, "new", ""},
        {"two rows", "\r\nnew\r\nmore", 2, {"third"}, "newmore", ""},
        {"text moved up before the render", "\r\nnew\r\n", 2, {"third"}, "new", ""},
        {"line feed without text", "\n", 1, {"second", "third"}, "", ""},
        {"bottom right cell", "-ends", 1, {"second", "third"}, "-ends", "-ends"},
        {"bottom row written on both sides of the scroll",
         "!\r\nnew",
         1,
         {"second", "third"},
         "!new",
         "!"},
        {"more rows than the screen has",
         "\r\nab\r\ncd\r\nef\r\ngh\r\nij",
         3,
         {"first", "second", "third"},
         "efghij",
         ""},
    };
    for (const scroll_case& item : cases) {
        SCOPED_TRACE(item.name);
        start(10, 3);
        write("first\r\nsecond\r\nthird");
        render_now();
        const int scrolls_before = terminal.scrolls;
        write(item.written);
        const std::string bytes = render_now();
        expect_terminal_shows_grid();

        // What was written on the rows before the scroll goes out first, then
        // the line feeds on the bottom row, then the rows that came in.
        EXPECT_EQ(terminal.scrolls - scrolls_before, item.scrolls);
        const auto line_feeds = static_cast<std::size_t>(item.scrolls);
        const std::size_t scroll_at = bytes.find(std::string(line_feeds, '\n'));
        ASSERT_NE(scroll_at, std::string::npos) << testing::PrintToString(bytes);
        EXPECT_EQ(characters_sent(bytes.substr(0, scroll_at)), item.before)
            << testing::PrintToString(bytes);
        EXPECT_EQ(bytes.find('\n'), scroll_at) << testing::PrintToString(bytes);
        EXPECT_NE(bytes.substr(scroll_at + line_feeds, 1), "\n") << testing::PrintToString(bytes);
        EXPECT_EQ(bytes.find("\x1b[2J"), std::string::npos);
        for (const std::string& text : item.moved)
            EXPECT_EQ(bytes.find(text), std::string::npos) << text;
        EXPECT_EQ(characters_sent(bytes), item.cells) << testing::PrintToString(bytes);
        EXPECT_EQ(render_now(), "");
    }
}

TEST_F(ScreenRendererTest, CellsAreSentAsTheirPcGlyphsInUtf8)
{
    struct glyph_case {
        std::uint8_t code;
        std::string utf8;
    };
    const glyph_case cases[] = {
        {0x00, " "}, {0x01, "☺"}, {0x07, "•"},        {0x08, "◘"}, {0x09, "○"}, {0x0A, "◙"},
        {0x0D, "♪"}, {0x1A, "→"}, {0x1B, "←"},        {0x1F, "▼"}, {0x7F, "⌂"}, {0x80, "А"},
        {0x9F, "Я"}, {0xAC, "м"}, {0xB0, "░"},        {0xCE, "╬"}, {0xDB, "█"}, {0xE0, "р"},
        {0xF1, "ё"}, {0xFC, "№"}, {0xFF, "\xC2\xA0"},
    };
    for (const glyph_case& item : cases) {
        SCOPED_TRACE(static_cast<unsigned>(item.code));
        start(10, 3);
        render_now();
        store(0, 0, item.code);
        place(0, 1);
        EXPECT_EQ(render_now(), item.utf8);
        expect_terminal_shows_grid();
    }
}

TEST_F(ScreenRendererTest, EveryCodeIsShownAndNoneBecomesAControl)
{
    start(256, 2);
    for (unsigned code = 0; code < 256; ++code)
        store(0, static_cast<std::uint16_t>(code), static_cast<std::uint8_t>(code));
    place(1, 0);
    const std::string bytes = render_now();
    expect_terminal_shows_grid();
    EXPECT_EQ(stray_controls(bytes), "");

    std::string glyphs;
    for (unsigned code = 0; code < 256; ++code)
        glyphs += glyph(static_cast<std::uint8_t>(code));
    // The row goes out in one run, with nothing between its cells.
    EXPECT_NE(bytes.find(glyphs), std::string::npos);
}

TEST_F(ScreenRendererTest, AfterTheLastColumnTheNextMoveIsAbsolute)
{
    struct last_column_case {
        const char* name;
        void (*change)();
        std::string expected;
    };
    const last_column_case cases[] = {
        {"the cursor wraps to the next row",
         [] {
             place(0, 9);
             write("X");
         },
         "\x1b[9CX\x1b[2;1H"},
        {"a cell follows on the next row",
         [] {
             place(0, 9);
             write("XY");
         },
         "\x1b[9CX\x1b[2;1HY"},
        {"the cursor goes back on the same row",
         [] {
             place(1, 9);
             write("X");
             place(1, 3);
         },
         "\n\x1b[9CX\x1b[2;4H"},
        {"a cell further down",
         [] {
             store(0, 9, 'X');
             store(2, 9, 'Z');
             place(2, 0);
         },
         "\x1b[9CX\x1b[3;10HZ\x1b[3;1H"},
    };
    for (const last_column_case& item : cases) {
        SCOPED_TRACE(item.name);
        start(10, 3);
        render_now();
        item.change();
        EXPECT_EQ(render_now(), item.expected);
        expect_terminal_shows_grid();
    }
}

TEST_F(ScreenRendererTest, BeepIsSentAsBelAndChangesNoCell)
{
    write("ab");
    render_now();
    write("\a\a");
    EXPECT_EQ(render_now(), "\a\a");
    EXPECT_EQ(terminal.beeps, 2);
    EXPECT_EQ(grid.at(0, 2).code, 32);
    expect_terminal_shows_grid();
}

TEST_F(ScreenRendererTest, ClearErasesTheTerminalInItsDefaultColours)
{
    write("text\r\nmore");
    render_now();
    clear_grid(grid);
    EXPECT_EQ(render_now(), full_erase);
    expect_terminal_shows_grid();

    // Cells written before the clear are not sent after it.
    write("gone");
    clear_grid(grid);
    EXPECT_EQ(render_now(), full_erase);
    expect_terminal_shows_grid();

    // Text written after the clear follows it in the same render.
    clear_grid(grid);
    write("ab");
    EXPECT_EQ(render_now(), full_erase + "ab");
    expect_terminal_shows_grid();
}

// ---------------------------------------------------------------------------
// Colours

TEST_F(ScreenRendererTest, ColoursChangeByTheFewestSgrBytes)
{
    struct change_case {
        std::uint8_t from;
        std::uint8_t to;
        const char* sgr;  // sent between the two characters
    };
    const change_case cases[] = {
        {0x07, 0x07, ""},
        {0x07, 0x1E, "\x1b[93;44m"},
        {0x07, 0x0F, "\x1b[97;40m"},  // bright white on black, not the default
        {0x07, 0x70, "\x1b[30;47m"},
        {0x07, 0x87, "\x1b[37;40;5m"},  // blink
        {0x1E, 0x1E, ""},
        {0x1E, 0x1F, "\x1b[97m"},  // the foreground alone
        {0x1E, 0x4E, "\x1b[41m"},  // the background alone
        {0x1E, 0x9E, "\x1b[5m"},   // blink alone
        {0x9E, 0x1E, "\x1b[25m"},
        {0x1E, 0x07, "\x1b[m"},  // the default colours
        {0x9E, 0x07, "\x1b[m"},
        {0x1E, 0x2C, "\x1b[91;42m"},
        {0x9E, 0x4F, "\x1b[0;97;41m"},  // shorter from the default than by 25
        {0x9E, 0x1F, "\x1b[97;25m"},
        {0x01, 0x10, "\x1b[30;44m"},
        {0x08, 0x00, "\x1b[30m"},
        {0x00, 0x08, "\x1b[90m"},
        {0x17, 0x07, "\x1b[m"},  // grey on blue to the default, not to 40
    };
    for (const change_case& item : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << unsigned{item.from} << " to " << unsigned{item.to});
        start(10, 3);
        render_now();
        grid.attribute = item.from;
        write("a");
        render_now();
        grid.attribute = item.to;
        write("b");
        EXPECT_EQ(render_now(), std::string(item.sgr) + "b");
        expect_terminal_shows_grid();
    }
}

TEST_F(ScreenRendererTest, ColouredCellsClearsAndScrollsAreShownInTheirColours)
{
    struct colour_case {
        const char* name;
        void (*change)();
    };
    static constexpr std::uint8_t yellow_on_blue = 0x1E;
    static constexpr std::uint8_t white_on_red = 0x4F;
    const colour_case cases[] = {
        {"a clear in colours fills every cell",
         [] {
             grid.attribute = yellow_on_blue;
             clear_grid(grid);
             write("ab");
         }},
        {"a scroll in colours brings in a coloured row",
         [] {
             grid.attribute = white_on_red;
             write("one\r\ntwo\r\nthree\r\nfour");
         }},
        {"a scroll with colours in force and the default colours written",
         [] {
             grid.attribute = white_on_red;
             write("one\r\ntwo");
             grid.attribute = blank_attribute;
             write("\r\nthree\r\nfour");
         }},
        {"one scroll in colours",
         [] {
             grid.attribute = white_on_red;
             write("\r\nab");
         }},
        {"a scroll of more rows than the screen has",
         [] {
             grid.attribute = yellow_on_blue;
             write("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng");
         }},
        {"the rest of a row cleared in colours",
         [] {
             write("abcdefgh\r\nijklmnop");
             grid.attribute = white_on_red;
             place(0, 3);
             clear_to_row_end(grid);
             grid.attribute = blank_attribute;
             place(1, 2);
             clear_to_row_end(grid);
         }},
        {"a gap of other colours is not crossed by its cells",
         [] {
             grid.attribute = yellow_on_blue;
             write("a");
             place(0, 3);
             write("b");
             grid.attribute = blank_attribute;
             place(0, 0);
             write("c");
             place(0, 3);
             write("d");
         }},
        {"a grown grid is padded in colours",
         [] {
             grid.attribute = yellow_on_blue;
             write("x");
             ASSERT_TRUE(resize_grid(grid, 14, 5));
             view.content_known = false;
             terminal.reset(grid.columns, grid.rows);
         }},
        {"a repaint in colours",
         [] {
             grid.attribute = white_on_red;
             clear_grid(grid);
             write("red\r\n");
             grid.attribute = blank_attribute;
             write("plain");
             view.content_known = false;
             terminal.feed("\x1b[1;1Hjunk");
         }},
    };
    for (const colour_case& item : cases) {
        SCOPED_TRACE(item.name);
        start(10, 3);
        write("x\r\nyy\r\nzzz");
        render_now();
        item.change();
        render_now();
        expect_terminal_shows_grid();
        // Written over in the default colours: the colours follow again.
        grid.attribute = blank_attribute;
        place(0, 1);
        write("q");
        render_now();
        expect_terminal_shows_grid();
    }
}

TEST_F(ScreenRendererTest, DefaultColoursAtTheEndAndNoColourForADefaultGrid)
{
    // A grid never written in other colours sends no SGR but the erase's.
    write("one\r\ntwo\r\nthree\r\nfour");
    clear_grid(grid);
    write("five\r\nsix");
    std::string bytes = render_now();
    view.content_known = false;
    bytes += render_now();
    render_default_colours(view, output);
    EXPECT_EQ(output.count, 0u);
    std::size_t sequences = 0;
    for (std::size_t at = bytes.find('m'); at != std::string::npos; at = bytes.find('m', at + 1))
        ++sequences;
    EXPECT_EQ(sequences, 2u) << testing::PrintToString(bytes);  // the two "\x1b[0m"

    // After colours, the end gives the terminal its default ones back, once.
    grid.attribute = 0x1E;
    write("x");
    render_now();
    render_default_colours(view, output);
    EXPECT_EQ(std::string(output.bytes, output.bytes + output.count), "\x1b[m");
    output.count = 0;
    render_default_colours(view, output);
    EXPECT_EQ(output.count, 0u);
}

TEST_F(ScreenRendererTest, ModesAnEarlierProgramLeftAreSetRightWithTheFirstRender)
{
    // Whether the program clears first or just writes, the modes go out
    // before the first cell, in the same render; a repaint after the
    // terminal was away (a stop) sets them again; other renders do not.
    struct start_case {
        const char* name;
        bool clear;
    };
    for (const start_case& item : {start_case{"cleared first", true}, {"written at once", false}}) {
        SCOPED_TRACE(item.name);
        start(10, 3);
        terminal.leave_in_odd_modes();
        if (item.clear)
            clear_grid(grid);
        write("one\r\ntwo\r\nthree\r\nfour");
        const std::string first = render_now();
        expect_terminal_shows_grid();
        EXPECT_EQ(first.find("one"), std::string::npos) << "scrolled away before it was shown";
        EXPECT_EQ(first.find("four"), first.size() - 4);

        write("!");
        EXPECT_EQ(render_now(), "!");

        terminal.leave_in_odd_modes();
        view.content_known = false;
        render_now();
        expect_terminal_shows_grid();
    }
}

TEST_F(ScreenRendererTest, UnknownContentRepaintsEverythingOnce)
{
    write("first\r\nsecond\r\nthird");
    render_now();
    write("\r\nfourth");
    const int scrolls_before = terminal.scrolls;
    // Something else drew on the terminal.
    terminal.feed("\x1b[1;1Hjunk\x1b[3;3Hmore");
    view.content_known = false;
    const std::string bytes = render_now();
    EXPECT_TRUE(bytes.starts_with(full_erase)) << testing::PrintToString(bytes);
    for (const char* text : {"second", "third", "fourth"})
        EXPECT_NE(bytes.find(text), std::string::npos) << text;
    expect_terminal_shows_grid();
    // What scrolled before the repaint needs no scrolling on the terminal.
    EXPECT_EQ(terminal.scrolls, scrolls_before);
    EXPECT_TRUE(view.content_known);
    EXPECT_EQ(render_now(), "");
}

TEST_F(ScreenRendererTest, OutputLargerThanTheBufferIsSentInFullBuffers)
{
    start(200, 50);
    for (int cell = 0; cell < 200 * 49; ++cell)
        write("\xB0");  // ░, three bytes in UTF-8
    const std::string bytes = render_now();
    ASSERT_GT(bytes.size(), 2 * render_output::capacity);
    EXPECT_EQ(full_buffers.size(), bytes.size() / render_output::capacity);
    for (const std::string& piece : full_buffers)
        EXPECT_EQ(piece.size(), render_output::capacity);
    expect_terminal_shows_grid();
}

TEST_F(ScreenRendererTest, TerminalFollowsTheGridThroughAnyWrites)
{
    // A fixed pseudo-random run of writes, clears, repaints and cursor
    // places; after every render the terminal must show the grid, and a
    // second render must have nothing left to send.
    std::uint32_t state = 12345;
    const auto next = [&state](std::uint32_t range) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % range;
    };
    const std::string palette = "abcXYZ \r\n\b\a\t\x01\x1b\x7f\xb0\xff";
    start(7, 4);
    for (int round = 0; round < 600 && !HasFailure(); ++round) {
        SCOPED_TRACE(round);
        const std::uint32_t action = next(100);
        if (action < 80) {
            const std::uint32_t length = 1 + next(12);
            for (std::uint32_t index = 0; index < length; ++index)
                put_screen_byte(grid,
                                static_cast<std::uint8_t>(
                                    palette[next(static_cast<std::uint32_t>(palette.size()))]));
        } else if (action < 85) {
            clear_grid(grid);
        } else if (action < 90) {
            view.content_known = false;
        } else if (action < 95) {
            place(static_cast<std::uint16_t>(next(4)), static_cast<std::uint16_t>(next(7)));
        }
        const std::string bytes = render_now();
        EXPECT_EQ(stray_controls(bytes), "");
        expect_terminal_shows_grid();
        EXPECT_EQ(render_now(), "");
    }
}

TEST_F(ScreenRendererTest, ResizeKeepsTheTopLeftAndPutsTheCursorOnTheGrid)
{
    struct resize_case {
        const char* name;
        std::uint16_t cursor_row;  // on a 6 x 4 grid of "abcde" to "pq"
        std::uint16_t cursor_column;
        std::uint16_t columns;
        std::uint16_t rows;
        std::vector<std::string> shown;  // the rows from the top, trailing blanks dropped
        int at_row;
        int at_column;
    };
    const resize_case cases[] = {
        {"grown, padded with blanks", 3, 2, 9, 6, {"abcde", "fghij", "klmno", "pq", "", ""}, 3, 2},
        {"narrower, cut at the right", 3, 2, 3, 4, {"abc", "fgh", "klm", "pq"}, 3, 2},
        {"the cursor right of the new last column", 1, 5, 2, 4, {"ab", "fg", "kl", "pq"}, 1, 1},
        {"the cursor below the new bottom row", 3, 2, 6, 2, {"klmno", "pq"}, 1, 2},
        {"lower, the cursor above: cut at the bottom",
         0,
         4,
         6,
         3,
         {"abcde", "fghij", "klmno"},
         0,
         4},
        {"both, the cursor off both ways", 3, 5, 4, 1, {"pq"}, 0, 3},
        {"one cell", 3, 2, 1, 1, {"p"}, 0, 0},
        {"no cell asked for is one", 2, 1, 0, 0, {"k"}, 0, 0},
    };
    for (const resize_case& item : cases) {
        SCOPED_TRACE(item.name);
        start(6, 4);
        write("abcde\r\nfghij\r\nklmno\r\npq");
        render_now();
        place(item.cursor_row, item.cursor_column);
        ASSERT_TRUE(resize_grid(grid, item.columns, item.rows));
        ASSERT_EQ(grid.rows, item.shown.size());
        for (std::uint16_t row = 0; row < grid.rows; ++row) {
            std::string text;
            for (std::uint16_t column = 0; column < grid.columns; ++column) {
                text += static_cast<char>(grid.at(row, column).code);
                EXPECT_EQ(grid.at(row, column).attribute, blank_attribute);
            }
            EXPECT_EQ(text.substr(0, text.find_last_not_of(' ') + 1), item.shown[row])
                << "row " << row;
        }
        EXPECT_EQ(grid.cursor_row, item.at_row);
        EXPECT_EQ(grid.cursor_column, item.at_column);

        // The terminal took the new size with content of its own (it may
        // have reflowed its text): the next render paints everything.
        terminal.reset(grid.columns, grid.rows);
        terminal.feed("\x1b[1;1H#");
        view.content_known = false;
        const std::string bytes = render_now();
        EXPECT_TRUE(bytes.starts_with(full_erase)) << testing::PrintToString(bytes);
        expect_terminal_shows_grid();
        EXPECT_EQ(render_now(), "");

        // Later output wraps and scrolls at the new size.
        place(static_cast<std::uint16_t>(grid.rows - 1), 0);
        write(std::string(grid.columns, 'z') + "!");
        render_now();
        expect_terminal_shows_grid();
        // (In one column the "!" itself wraps and scrolls away.)
        if (grid.columns > 1) {
            EXPECT_EQ(grid.at(static_cast<std::uint16_t>(grid.rows - 1), 0).code, '!');
        }
    }
}

TEST_F(ScreenRendererTest, GridsOfAnySizeAreShown)
{
    struct size_case {
        std::uint16_t columns;
        std::uint16_t rows;
    };
    for (const size_case& item : {size_case{600, 3}, size_case{3, 300}, size_case{1000, 1000}}) {
        SCOPED_TRACE(std::to_string(item.columns) + " x " + std::to_string(item.rows));
        start(item.columns, item.rows);
        place(static_cast<std::uint16_t>(item.rows - 1), 0);
        write(std::string(item.columns - 1u, 'x') + "\r\n\r\ne");
        store(0, static_cast<std::uint16_t>(item.columns - 1), 'R');
        render_now();
        expect_terminal_shows_grid();
        EXPECT_EQ(grid.at(static_cast<std::uint16_t>(item.rows - 1), 0).code, 'e');
        EXPECT_EQ(grid.at(static_cast<std::uint16_t>(item.rows - 3), 0).code, 'x');
        EXPECT_EQ(grid.at(0, static_cast<std::uint16_t>(item.columns - 1)).code, 'R');
        // Storage holds what was written: nothing for the blank rows, and
        // the short row no more than its first piece.
        for (std::uint16_t row = 0; row < grid.rows; ++row) {
            const bool written = row == 0 || row + 3 == grid.rows || row + 1 == grid.rows;
            const std::uint16_t capacity = grid.record(row).capacity;
            if (!written)
                EXPECT_EQ(capacity, 0) << "row " << row;
            else
                EXPECT_LE(capacity, row + 1 == grid.rows ? 16 : item.columns) << "row " << row;
        }
    }
}

TEST_F(ScreenRendererTest, RowStorageHoldsTheGridThroughGrowthScrollsAndResizes)
{
    struct storage_case {
        const char* name;
        std::uint16_t columns;
        std::uint16_t rows;
        void (*change)();
        std::vector<std::string> shown;  // the rows from the top, trailing blanks dropped
        // Every cell's attribute, row by row: "g" grey on black, "B" white on
        // blue; a row's last letter stands for the rest of the row.
        std::vector<std::string> attributes;
    };
    constexpr std::uint8_t blue = 0x1F;
    const storage_case cases[] = {
        {"a row written past its old end",
         40,
         2,
         [] {
             write("abc");
             place(0, 37);
             write("x");
             place(0, 20);
             write("m");
         },
         {"abc                 m                x", ""},
         {"g", "g"}},
        {"a row grown again and again",
         40,
         2,
         [] {
             for (std::uint16_t column = 0; column < 40; column += 3) {
                 place(0, column);
                 write(std::string(1, static_cast<char>('a' + column / 3)));
             }
         },
         {"a  b  c  d  e  f  g  h  i  j  k  l  m  n", ""},
         {"g", "g"}},
        {"a scroll with partial rows: storage taken round is blank",
         6,
         4,
         [] {
             write("abcdef");  // wraps
             write("g\r\n\r\nhij\r\nklmnop");
             write("q");
         },
         {"", "hij", "klmnop", "q"},
         {"g", "g", "g", "g"}},
        {"a scroll brings in a row in the attribute of its time",
         6,
         3,
         [] {
             write("ab\r\ncd\r\nef");
             grid.attribute = blue;
             write("\r\ngh");
         },
         {"cd", "ef", "gh"},
         {"g", "g", "B"}},
        {"a shrink and a regrow show no old text",
         6,
         4,
         [] {
             write("abcdef");
             write("ghijkl");
             write("mnopqr");
             write("st");
             ASSERT_TRUE(resize_grid(grid, 3, 2));
             ASSERT_TRUE(resize_grid(grid, 6, 4));
         },
         {"mno", "st", "", ""},
         {"g", "g", "g", "g"}},
        {"a clear in its attribute, then a regrow",
         4,
         2,
         [] {
             write("ab\r\ncd");
             grid.attribute = blue;
             clear_grid(grid);
             write("x");
             ASSERT_TRUE(resize_grid(grid, 5, 3));
         },
         {"x", "", ""},
         {"B", "B", "B"}},
        {"rows grown after a clear of another attribute",
         4,
         2,
         [] {
             grid.attribute = blue;
             clear_grid(grid);
             grid.attribute = blank_attribute;
             ASSERT_TRUE(resize_grid(grid, 4, 3));
         },
         {"", "", ""},
         {"B", "B", "g"}},
        {"a widened row is padded in the attribute of its time",
         4,
         2,
         [] {
             grid.attribute = blue;
             clear_grid(grid);
             write("ab");
             grid.attribute = blank_attribute;
             ASSERT_TRUE(resize_grid(grid, 7, 3));
         },
         {"ab", "", ""},
         {"BBBBg", "BBBBg", "g"}},
    };
    for (const storage_case& item : cases) {
        SCOPED_TRACE(item.name);
        start(item.columns, item.rows);
        render_now();
        item.change();
        ASSERT_EQ(grid.rows, item.shown.size());
        for (std::uint16_t row = 0; row < grid.rows; ++row) {
            std::string text;
            for (std::uint16_t column = 0; column < grid.columns; ++column) {
                text += static_cast<char>(grid.at(row, column).code);
                const std::string& letters = item.attributes[row];
                const char letter = letters[std::min<std::size_t>(column, letters.size() - 1)];
                EXPECT_EQ(grid.at(row, column).attribute, letter == 'B' ? blue : blank_attribute)
                    << "row " << row << " column " << column;
            }
            EXPECT_EQ(text.substr(0, text.find_last_not_of(' ') + 1), item.shown[row])
                << "row " << row;
            // Storage is what was written (and blanks of another attribute
            // than the rest's), never the whole width for a short row.
            EXPECT_LE(grid.stored_length(row),
                      std::max(item.shown[row].size(), item.attributes[row].size() - 1))
                << "row " << row;
        }
        // Shown from scratch at the size the grid has now, and kept in step.
        terminal.reset(grid.columns, grid.rows);
        view.content_known = false;
        render_now();
        expect_terminal_shows_grid();
        EXPECT_EQ(render_now(), "");
    }
}

TEST_F(ScreenRendererTest, RepaintSendsEachRowUpToItsLastNonBlankCell)
{
    start(12, 4);
    write("ab   c     ");  // trailing blanks written
    write("\r\n\r\n  x   ");
    place(2, 4);
    view.content_known = false;
    terminal.reset(12, 4);
    // Short gaps go as blanks, long ones as moves, empty rows as line feeds.
    EXPECT_EQ(render_now(), full_erase + "ab   c\r\n\n  x ");
    expect_terminal_shows_grid();
    EXPECT_EQ(render_now(), "");
}

}  // namespace
