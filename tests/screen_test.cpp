// The screen unit under a fake device: scripted keys, a log of what reaches
// the display, and an end of the program that jumps back into the test.
// What is on the screen is read from the grid itself.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "console/break_flag.h"
#include "console/screen.h"
#include "console/text_stream.h"
#include "tests/test_text.h"

namespace {

using namespace console;
using test_support::full_erase;
using test_support::numbered_bytes;
using test_support::view_of;

// One thing the keyboard does when the program asks for keys.
struct key_step {
    enum class kind { typed, wait_ends, nothing_yet, woken, break_signal };
    kind what;
    std::string bytes;  // typed: what the terminal sends
    bool repaint;       // woken: whether a repaint was asked for
    screen_size size;   // woken: the terminal's size from then on; 0 x 0 keeps it
};

key_step typed(std::string bytes) { return {key_step::kind::typed, std::move(bytes), false, {}}; }
// Nothing comes within the short wait for the rest of an escape sequence.
key_step wait_ends() { return {key_step::kind::wait_ends, "", false, {}}; }
// Nothing has been typed when the program looks without waiting.
key_step nothing_yet() { return {key_step::kind::nothing_yet, "", false, {}}; }
// A signal ends the wait: a stop and continue (repaint), or something that
// asks for nothing.
key_step woken(bool repaint) { return {key_step::kind::woken, "", repaint, {}}; }
// The terminal was resized while the program waited.
key_step resized(std::uint16_t columns, std::uint16_t rows)
{
    return {key_step::kind::woken, "", true, {columns, rows}};
}
// A break from outside arrives while the program waits.
key_step break_signal() { return {key_step::kind::break_signal, "", false, {}}; }

using cursor = std::pair<int, int>;  // row, column, counted from 0

// The device's hooks are plain function pointers, so their script and their
// records live at file scope.
struct fake_device_state {
    std::deque<key_step> keys;
    bool repaint_requested = false;
    screen_size size = {};               // what the terminal reports as its size
    std::vector<cursor> cursor_at_wait;  // where the screen's cursor stood then
    std::string shown;                   // every byte sent, in order
    std::vector<std::string> pieces;     // each call of show_bytes
    int discards = 0;
    int exit_code = -1;
    bool keys_ran_out = false;
};

fake_device_state fake;
std::jmp_buf program_end;

[[noreturn]] void end_program(std::uint16_t exit_code)
{
    fake.exit_code = exit_code;
    std::longjmp(program_end, 1);
}

int read_keys(std::uint8_t* into, int size, int timeout_ms)
{
    fake.cursor_at_wait.emplace_back(the_screen.grid.cursor_row, the_screen.grid.cursor_column);
    if (fake.keys.empty()) {
        fake.keys_ran_out = true;
        ADD_FAILURE() << "the program waits for more keys than the test types";
        end_program(0);
    }
    key_step& step = fake.keys.front();
    switch (step.what) {
    case key_step::kind::typed: {
        // A step longer than the read takes more reads, as with a terminal.
        const std::size_t count = std::min(step.bytes.size(), static_cast<std::size_t>(size));
        std::copy_n(step.bytes.begin(), count, into);
        step.bytes.erase(0, count);
        if (step.bytes.empty())
            fake.keys.pop_front();
        return static_cast<int>(count);
    }
    case key_step::kind::wait_ends:
        EXPECT_EQ(timeout_ms, escape_sequence_wait_ms) << "only a lone Esc waits for a time";
        fake.keys.pop_front();
        return keys_timed_out;
    case key_step::kind::nothing_yet:
        EXPECT_EQ(timeout_ms, 0) << "a look for a key that waits";
        fake.keys.pop_front();
        return keys_timed_out;
    case key_step::kind::woken:
        fake.repaint_requested = step.repaint;
        if (step.size.columns != 0)
            fake.size = step.size;
        fake.keys.pop_front();
        return keys_interrupted;
    case key_step::kind::break_signal:
        note_break(interrupt_break);
        fake.keys.pop_front();
        return keys_interrupted;
    }
    return keyboard_gone;
}

void show_bytes(const std::uint8_t* bytes, std::size_t length)
{
    EXPECT_GT(length, 0u) << "an empty piece shown";
    fake.shown.append(bytes, bytes + length);
    fake.pieces.emplace_back(bytes, bytes + length);
}

void discard_keys()
{
    ++fake.discards;
    fake.keys.clear();
}

bool take_repaint_request()
{
    const bool requested = fake.repaint_requested;
    fake.repaint_requested = false;
    return requested;
}

screen_size terminal_size() { return fake.size; }

const screen_device fake_device = {
    .read_keys = read_keys,
    .show_bytes = show_bytes,
    .discard_keys = discard_keys,
    .take_repaint_request = take_repaint_request,
    .terminal_size = terminal_size,
    .end_program = end_program,
};

// Runs statements of a program; true when the program ended in them. The
// end of the program jumps out of the statements, so nothing alive in them
// may need a destructor: they pass their texts as string views of storage
// that lives outside them, and build strings only from what a read
// statement has returned.
template <typename Statements>
bool program_ends(const Statements& statements)
{
    if (setjmp(program_end) != 0)
        return true;
    statements();
    return false;
}

// A write statement of `bytes` ended by finish_write, as a program writes a
// prompt.
void write_piece(std::string_view bytes)
{
    write_text(standard_output, view_of(bytes));
    finish_write(standard_output);
}

// A read statement of one line (read_line, then skip_line), as a program
// reads an answer.
std::string read_a_line()
{
    short_text line;
    read_line(standard_input, line, 255);
    skip_line(standard_input);
    return {line.bytes.begin(), line.bytes.begin() + line.length};
}

// Row `row` of the screen as its codes, without the blanks at its end.
std::string row_text(int row)
{
    const screen_grid& grid = the_screen.grid;
    std::string text;
    for (std::uint16_t column = 0; column < grid.columns; ++column)
        text += static_cast<char>(grid.at(static_cast<std::uint16_t>(row), column).code);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// A piece shown without its control sequences and control codes.
// One chunk per key, as when the keys are typed one at a time.
std::vector<key_step> one_by_one(const std::string& keys)
{
    std::vector<key_step> steps;
    for (char key : keys)
        steps.push_back(typed(std::string(1, key)));
    return steps;
}

std::string characters_of(const std::string& bytes)
{
    std::string characters;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] == '\x1b' && at + 1 < bytes.size() && bytes[at + 1] == '[') {
            at += 2;
            while (at < bytes.size() && bytes[at] >= 0x30 && bytes[at] <= 0x3F)
                ++at;
        } else if (static_cast<unsigned char>(bytes[at]) >= 0x20) {
            characters += bytes[at];
        }
    }
    return characters;
}

cursor screen_cursor() { return {the_screen.grid.cursor_row, the_screen.grid.cursor_column}; }

// Every row as expected (rows beyond the list blank), every cell in 07h.
void expect_screen(const std::vector<std::string>& rows)
{
    const screen_grid& grid = the_screen.grid;
    for (int row = 0; row < grid.rows; ++row) {
        const std::string expected =
            row < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(row)] : "";
        EXPECT_EQ(row_text(row), expected) << "row " << row;
    }
    for (std::uint16_t row = 0; row < grid.rows; ++row)
        for (std::uint16_t column = 0; column < grid.columns; ++column)
            if (grid.at(row, column).attribute != 0x07) {
                ADD_FAILURE() << "row " << row << " column " << column << " has attribute "
                              << static_cast<int>(grid.at(row, column).attribute);
                return;
            }
}

class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override { start(80, 25); }
    void TearDown() override { pending_io_error = io_error::none; }

    static void start(std::uint16_t columns, std::uint16_t rows)
    {
        fake = {};
        fake.size = {columns, rows};
        pending_io_error = io_error::none;
        // A break a test program ended by stays pending, as in a program.
        break_flag = no_break;
        ASSERT_TRUE(bind_screen(fake_device, columns, rows));
    }

    // Everything the program has done so far counts as shown already.
    static void forget_pieces()
    {
        fake.pieces.clear();
        fake.shown.clear();
    }

    static void type(std::vector<key_step> steps) { fake.keys.assign(steps.begin(), steps.end()); }
};

// ---------------------------------------------------------------------------
// Writing

TEST_F(ScreenTest, ClearBlanksEveryCellAndPutsTheCursorHome)
{
    start(10, 3);
    write_piece("one\r\ntwo\r\nthree\r\nfour\a");
    forget_pieces();
    clear_screen();
    expect_screen({});
    EXPECT_EQ(screen_cursor(), cursor(0, 0));
    EXPECT_EQ(fake.pieces, std::vector<std::string>{full_erase});

    write_piece("x");
    expect_screen({"x"});
    EXPECT_EQ(fake.pieces.back(), "x");
}

TEST_F(ScreenTest, WrittenBytesAreTreatedInOrderAtTheCursor)
{
    struct write_case {
        const char* name;
        std::uint16_t columns;
        std::uint16_t rows;
        std::string bytes;
        std::vector<std::string> screen;
        cursor at;
    };
    std::string crlf_24;
    for (int line = 0; line < 24; ++line)
        crlf_24 += "\r\n";
    std::vector<std::string> bottom_row_scrolled(23, "");
    bottom_row_scrolled.push_back(std::string(76, 'y') + "last");
    const std::string control_codes("\x01\t\x0b\x0c\x1b\x00\x7f\xff", 8);
    // clang-format off
    const write_case cases[] = {
        {"a full row goes on at the start of the next", 10, 3, "0123456789", {"0123456789"}, {1, 0}},
        {"CR LF after a full row leaves one empty row", 10, 3, "0123456789\r\nab",
         {"0123456789", "", "ab"}, {2, 2}},
        {"a full row of 80 and CR LF", 80, 25, std::string(80, 'x') + "\r\n",
         {std::string(80, 'x')}, {2, 0}},
        {"past the last column", 10, 3, "0123456789ab", {"0123456789", "ab"}, {1, 2}},
        {"LF keeps the column", 10, 3, "abc\ndef", {"abc", "   def"}, {1, 6}},
        {"CR alone", 10, 3, "abcdef\rXY", {"XYcdef"}, {0, 2}},
        {"BS in column 1 does nothing", 10, 3, "\b\bA", {"A"}, {0, 1}},
        {"BS moves left and erases nothing", 10, 3, "abc\b", {"abc"}, {0, 2}},
        {"BS and overwrite", 10, 3, "abc\b\bX", {"aXc"}, {0, 2}},
        {"BS stays on a wrapped row", 10, 3, "0123456789\b\bA", {"0123456789", "A"}, {1, 1}},
        {"BEL takes no cell", 10, 3, "a\ab", {"ab"}, {0, 2}},
        {"LF on the bottom row scrolls", 10, 3, "top\r\nmid\r\nlow\n!", {"mid", "low", "   !"},
         {2, 4}},
        {"the bottom right cell scrolls at once", 10, 3, "top\r\nmid\r\n0123456789",
         {"mid", "0123456789"}, {2, 0}},
        {"the bottom right cell of 80 by 25", 80, 25,
         "lost" + crlf_24 + std::string(76, 'y') + "last", bottom_row_scrolled, {24, 0}},
        {"many scrolls", 10, 3, "a\r\nb\r\nc\r\nd\r\ne", {"c", "d", "e"}, {2, 1}},
        {"control codes take a cell each", 10, 3, control_codes, {control_codes}, {0, 8}},
    };
    // clang-format on
    for (const write_case& item : cases) {
        SCOPED_TRACE(item.name);
        start(item.columns, item.rows);
        write_piece(item.bytes);
        expect_screen(item.screen);
        EXPECT_EQ(screen_cursor(), item.at);
        EXPECT_EQ(pending_io_error, io_error::none);
    }
}

TEST_F(ScreenTest, BottomRightCellScrollsTheTerminalByLineFeed)
{
    start(10, 3);
    write_piece("top\r\nmid\r\nabcdefghi");
    forget_pieces();
    write_piece("Z");
    expect_screen({"mid", "abcdefghiZ"});
    EXPECT_EQ(screen_cursor(), cursor(2, 0));
    ASSERT_EQ(fake.pieces.size(), 1u);
    const std::string& bytes = fake.pieces[0];
    EXPECT_NE(bytes.find('\n'), std::string::npos) << testing::PrintToString(bytes);
    EXPECT_NE(bytes.find('Z'), std::string::npos);
    EXPECT_EQ(bytes.find("\x1b[2J"), std::string::npos);
    for (const char* moved : {"top", "mid", "abcdefghi"})
        EXPECT_EQ(bytes.find(moved), std::string::npos) << moved;
}

TEST_F(ScreenTest, ControlCodesAreShownAsTheirPcGlyphs)
{
    struct glyph_case {
        std::uint8_t code;
        std::string utf8;
    };
    const glyph_case cases[] = {
        {0x01, "☺"}, {0x09, "○"}, {0x0B, "♂"}, {0x0C, "♀"}, {0x14, "¶"},
        {0x1B, "←"}, {0x00, " "}, {0x7F, "⌂"}, {0xAC, "м"}, {0xFF, "\xC2\xA0"},
    };
    for (const glyph_case& item : cases) {
        SCOPED_TRACE(static_cast<int>(item.code));
        start(80, 25);
        write_piece(">");
        forget_pieces();
        write_piece(std::string(1, static_cast<char>(item.code)));
        EXPECT_EQ(the_screen.grid.at(0, 1).code, item.code);
        EXPECT_EQ(screen_cursor(), cursor(0, 2));
        EXPECT_EQ(fake.pieces, std::vector<std::string>{item.utf8});
    }
}

TEST_F(ScreenTest, BelBeepsAndChangesNoCell)
{
    write_piece("ab");
    forget_pieces();
    write_piece("\a");
    expect_screen({"ab"});
    EXPECT_EQ(screen_cursor(), cursor(0, 2));
    EXPECT_EQ(fake.pieces, std::vector<std::string>{"\a"});
}

TEST_F(ScreenTest, EveryWriterCallIsOneSendWhenSomethingChanged)
{
    struct piece_case {
        const char* name;
        void (*statements)();
        std::size_t pieces;
    };
    const piece_case cases[] = {
        {"a line",
         [] {
             write_text(standard_output, view_of(std::string(100, 'l')));
             end_line(standard_output);
         },
         1},
        {"a write longer than the buffer", [] { write_piece(std::string(200, 'w')); }, 2},
        {"several items in one statement",
         [] {
             write_text(standard_output, view_of("S="));
             write_integer(standard_output, 10, 4);
             end_line(standard_output);
         },
         1},
        {"an empty write", [] { finish_write(standard_output); }, 0},
        {"a CR at column 1",
         [] {
             write_piece("\r\n");
             forget_pieces();
             write_piece("\r");
         },
         0},
    };
    for (const piece_case& item : cases) {
        SCOPED_TRACE(item.name);
        start(80, 25);
        write_piece("> ");
        forget_pieces();
        item.statements();
        EXPECT_EQ(fake.pieces.size(), item.pieces);
    }
}

TEST_F(ScreenTest, IntegersStandRightAlignedInTheirFields)
{
    for (int value : {5, 7, -2, 12345})
        write_integer(standard_output, value, 4);
    end_line(standard_output);
    write_text(standard_output, view_of("S="));
    write_integer(standard_output, 10, 4);
    finish_write(standard_output);
    expect_screen({"   5   7  -212345", "S=  10"});
    EXPECT_EQ(screen_cursor(), cursor(1, 6));
}

TEST_F(ScreenTest, BreakFlaggedWhileWritingEndsTheProgramAfterThePiece)
{
    struct break_case {
        const char* name;
        void (*statements)();
        std::vector<std::string> screen;
        cursor at;
    };
    const break_case cases[] = {
        {"write", [] { write_piece("Hello"); }, {"Hello^C"}, {1, 0}},
        {"write a line",
         [] {
             write_text(standard_output, view_of("Hello"));
             end_line(standard_output);
         },
         {"Hello", "^C"},
         {2, 0}},
        {"an empty write", [] { finish_write(standard_output); }, {"^C"}, {1, 0}},
    };
    for (const break_case& item : cases) {
        SCOPED_TRACE(item.name);
        start(80, 25);
        break_flag = interrupt_break;
        EXPECT_TRUE(program_ends(item.statements));
        EXPECT_EQ(fake.exit_code, 255);
        EXPECT_EQ(fake.discards, 1);
        EXPECT_TRUE(the_screen.break_acted_on);
        expect_screen(item.screen);
        EXPECT_EQ(screen_cursor(), item.at);
        // What the terminal was sent shows the same.
        EXPECT_NE(fake.shown.find("^C"), std::string::npos);
    }
}

// ---------------------------------------------------------------------------
// The line editor

struct line_case {
    const char* name;
    std::vector<key_step> keys;
    std::string line;  // what the program reads
    std::string row;   // what the screen shows after the prompt "?"
};

TEST_F(ScreenTest, LineEditorKeysOnTheFirstLine)
{
    const line_case cases[] = {
        {"letters", {typed("abc\r")}, "abc", "?abc"},
        {"cyrillic letters", {typed("май\r")}, "\xAC\xA0\xA9", "?\xAC\xA0\xA9"},
        {"characters without a code", {typed("a€☺b\r")}, "ab", "?ab"},
        {"backspace", {typed("abcd\x7f\r")}, "abc", "?abc"},
        {"ctrl-h", {typed("abcd\b\r")}, "abc", "?abc"},
        {"ctrl-s", {typed("abcd\x13\r")}, "abc", "?abc"},
        {"backspace stops at the start", {typed("ab\x7f\x7f\x7f\x7fz\r")}, "z", "?z"},
        {"backspace on an empty line", {typed("\x7f\b\x13x\r")}, "x", "?x"},
        {"esc on an empty line", {typed("\x1b"), wait_ends(), typed("x\r")}, "x", "?x"},
        {"esc erases the line", {typed("abc\x1b"), wait_ends(), typed("de\r")}, "de", "?de"},
        {"ctrl-a erases the line", {typed("abc\x01xy\r")}, "xy", "?xy"},
        {"function and cursor keys",
         {typed("a\x1b[11~b\x1bOPc\x1b[Ad\x1b[[Ae\x1b[1;5Cf\x1b[15~g\r")},
         "abcdefg",
         "?abcdefg"},
        {"escape sequence split between reads",
         {typed("a\x1b"), typed("[A"), typed("b\r")},
         "ab",
         "?ab"},
        {"named keys with modifiers",
         {typed("a\x1b[7$b\x1bOac\x1b[1;5Pd\x1b[25^e\x1b[3;2~f\x1bO2Sg\r")},
         "abcdefg",
         "?abcdefg"},
        {"unknown sequences", {typed("a\x1b[Zb\x1b[27;5;13~c\x1b[<0;3;4Md\r")}, "abcd", "?abcd"},
        {"alt and a key", {typed("a\x1bxb\x1bжc\r")}, "abc", "?abc"},
        // A script or a paste types Esc and the next key at once.
        {"esc then enter at once", {typed("abc\x1b\r")}, "", "?"},
        {"esc then backspace at once", {typed("abc\x1b\x7fxy\r")}, "xy", "?xy"},
        {"esc then line feed at once", {typed("abc\x1b\n")}, "", "?"},
        {"esc twice then enter at once", {typed("ab\x1b\x1b\r")}, "", "?"},
        {"esc then ctrl-f at once", {typed("abc\x1b\x06\r")}, "abc", "?abc"},
        {"tab, ctrl-z and ctrl-c", {typed("a\tb\x1ax\x03y\r")}, "abxy", "?abxy"},
        {"line feed ends the line like enter", {typed("ab\n")}, "ab", "?ab"},
        {"line feed after erasing", {typed("abc\x7f\n")}, "ab", "?ab"},
        {"line feed on an empty line", {typed("\n")}, "", "?"},
        {"ctrl-d and ctrl-f recall nothing", {typed("\x04\x06\x04x\x06\r")}, "x", "?x"},
        {"esc then ctrl-f brings back the furthest reached",
         {typed("abcdef\x7f\x7f\x7fX\x1b"), wait_ends(), typed("\x06\r")},
         "abcXef",
         "?abcXef"},
        {"ctrl-d brings back one character",
         {typed("abc\x1b"), wait_ends(), typed("\x04\x04\r")},
         "ab",
         "?ab"},
        {"ctrl-f after typing over the start", {typed("abcdef\x01xy\x06\r")}, "xycdef", "?xycdef"},
        {"empty line", {typed("\r")}, "", "?"},
    };
    for (const line_case& item : cases) {
        SCOPED_TRACE(item.name);
        // Whatever the buffer held before the screen was bound is no line
        // to bring back.
        const std::string stale = "stale text\r\n";
        std::copy(stale.begin(), stale.end(), standard_input.buffer);
        start(80, 25);
        write_piece("?");
        type(item.keys);
        std::string line;
        EXPECT_FALSE(program_ends([&] { line = read_a_line(); }));
        EXPECT_EQ(line, item.line);
        expect_screen({item.row});
        EXPECT_EQ(screen_cursor(), cursor(1, 0));
        EXPECT_TRUE(fake.keys.empty());
        EXPECT_EQ(fake.discards, 0);
    }
}

TEST_F(ScreenTest, RecallKeysBringBackTheLineBefore)
{
    struct recall_case {
        const char* name;
        std::vector<std::string> earlier;  // lines typed before, Enter included
        std::vector<key_step> keys;
        std::string line;
    };
    const recall_case cases[] = {
        {"ctrl-f before anything is typed", {"hello\r"}, {typed("\x06\r")}, "hello"},
        {"ctrl-d twice", {"hello\r"}, {typed("\x04\x04\r")}, "he"},
        {"ctrl-f after typing", {"hello\r"}, {typed("hi\x06\r")}, "hillo"},
        {"recall stops at the line end", {"hello\r"}, {typed("\x06\x04\x06!\r")}, "hello!"},
        {"a shorter line before", {"abcdefgh\r", "xy\r"}, {typed("\x06\r")}, "xy"},
        {"an empty line before", {"abc\r", "\r"}, {typed("\x06\x04z\r")}, "z"},
        {"esc and recall", {"hello\r"}, {typed("ab\x1b"), wait_ends(), typed("\x06\r")}, "abllo"},
    };
    for (const recall_case& item : cases) {
        SCOPED_TRACE(item.name);
        start(80, 25);
        std::string line;
        for (const std::string& earlier : item.earlier) {
            write_piece("?");
            type({typed(earlier)});
            ASSERT_FALSE(program_ends([&] { line = read_a_line(); }));
        }
        write_piece("?");
        type(item.keys);
        EXPECT_FALSE(program_ends([&] { line = read_a_line(); }));
        EXPECT_EQ(line, item.line);
        EXPECT_EQ(row_text(static_cast<int>(item.earlier.size())), "?" + item.line);
    }
}

TEST_F(ScreenTest, LineHoldsAtMost126Characters)
{
    struct limit_case {
        const char* name;
        std::string after;  // keys after the 126 characters, Enter included
        std::string line;
    };
    const std::string full = numbered_bytes(max_line_characters);
    const limit_case cases[] = {
        {"the 127th key is dropped", "Z\r", full},
        {"and then erasing makes room", "ZZ\x7fY\r", full.substr(0, 125) + "Y"},
    };
    for (const limit_case& item : cases) {
        SCOPED_TRACE(item.name);
        start(80, 25);
        write_piece("?");
        forget_pieces();
        type({typed(full), typed(item.after)});
        std::string line;
        EXPECT_FALSE(program_ends([&] { line = read_a_line(); }));
        EXPECT_EQ(line, item.line);
        const std::string shown = "?" + item.line;
        expect_screen({shown.substr(0, 80), shown.substr(80)});
        EXPECT_EQ(screen_cursor(), cursor(2, 0));
        EXPECT_EQ(fake.shown.find('Z'), std::string::npos);
        EXPECT_EQ(fake.shown.find('\a'), std::string::npos);
    }
    // A dropped key shows nothing: one piece for each of the 126 characters,
    // and the Enter's line end goes out with what the program writes next.
    start(80, 25);
    write_piece("?");
    forget_pieces();
    type(one_by_one(full + "ZZZ\r"));
    EXPECT_FALSE(program_ends([] { read_a_line(); }));
    EXPECT_EQ(fake.pieces.size(), std::size_t{max_line_characters});
    write_piece("!");
    ASSERT_EQ(fake.pieces.size(), max_line_characters + 1u);
    EXPECT_EQ(fake.pieces.back(), "\r\n!");
}

TEST_F(ScreenTest, EchoWrapsAndScrollsLikeTheWriter)
{
    struct echo_case {
        const char* name;
        std::string before;
        std::vector<key_step> keys;  // the last step is Enter alone
        cursor at_enter;             // where the cursor waits for the Enter
        std::string line;
        std::vector<std::string> screen;
    };
    const echo_case cases[] = {
        {"erasing stops at column 1 of the wrapped row",
         "?",
         {typed("abcdefghij"), typed("\x7f\x7f\x7f"), typed("\r")},
         {1, 0},
         "abcdefg",
         {"?abcdefghi"}},
        {"esc after the wrap",
         "?",
         {typed("abcdefghij\x1b"), wait_ends(), typed("\r")},
         {1, 0},
         "",
         {"?abcdefghi"}},
        {"the bottom right cell scrolls",
         "one\r\ntwo\r\n?",
         {typed("abcdefghi"), typed("\r")},
         {2, 0},
         "abcdefghi",
         {"?abcdefghi"}},
        {"enter on the bottom row scrolls",
         "one\r\ntwo\r\n?",
         {typed("abc"), typed("\r")},
         {2, 4},
         "abc",
         {"two", "?abc"}},
    };
    for (const echo_case& item : cases) {
        SCOPED_TRACE(item.name);
        start(10, 3);
        write_piece(item.before);
        type(item.keys);
        std::string line;
        EXPECT_FALSE(program_ends([&] { line = read_a_line(); }));
        EXPECT_EQ(line, item.line);
        ASSERT_FALSE(fake.cursor_at_wait.empty());
        EXPECT_EQ(fake.cursor_at_wait.back(), item.at_enter);
        expect_screen(item.screen);
        EXPECT_EQ(screen_cursor(), cursor(2, 0));
    }
}

TEST_F(ScreenTest, EveryKeyEchoIsOneSend)
{
    write_piece("?");
    forget_pieces();
    std::vector<key_step> keys = one_by_one("ab\t\x7fx");
    keys.push_back(typed("\x1b[A"));
    keys.push_back(typed("\x03"));
    keys.push_back(typed("\r"));
    type(keys);
    EXPECT_FALSE(program_ends([] { read_a_line(); }));
    // Tab, the cursor key and Ctrl-C change nothing and show nothing; the
    // Enter's line end goes out with the program's next text.
    EXPECT_EQ(fake.pieces, (std::vector<std::string>{"a", "b", "\b \b", "x"}));
    write_piece("?");
    EXPECT_EQ(fake.pieces.back(), "\r\n?");

    // Erasing and bringing back a whole line is one piece each.
    forget_pieces();
    keys = one_by_one("xyz\x1b");
    keys.push_back(wait_ends());
    for (const key_step& key : one_by_one("\x06\x06\r"))
        keys.push_back(key);
    type(keys);
    std::string line;
    EXPECT_FALSE(program_ends([&] { line = read_a_line(); }));
    EXPECT_EQ(line, "xyz");
    ASSERT_EQ(fake.pieces.size(), 5u);
    // (The moves back to column 1 cross the "?" by sending it: CR and one
    // byte are shorter than a cursor position.)
    EXPECT_EQ(characters_of(fake.pieces[3]), "?   ?");
    EXPECT_EQ(characters_of(fake.pieces[4]), "xyz");
}

TEST_F(ScreenTest, KeysTypedAheadAreEchoedInOneSend)
{
    write_piece("?");
    forget_pieces();
    type({typed("abc\r"), typed("de\r")});
    EXPECT_EQ(read_a_line(), "abc");
    EXPECT_TRUE(fake.pieces.empty());
    write_piece("?");
    ASSERT_EQ(fake.pieces.size(), 1u);
    EXPECT_EQ(fake.pieces[0], "abc\r\n?");
    EXPECT_EQ(read_a_line(), "de");
    ASSERT_EQ(fake.pieces.size(), 1u);
}

TEST_F(ScreenTest, LinesTypedAheadEndInLineFeedsAsACookedTerminalLeavesThem)
{
    // Typed before the program took the terminal: its Enter became LF.
    write_piece("?");
    type({typed("may\nabc\r\nde\r\n")});
    EXPECT_EQ(read_a_line(), "may");
    write_piece("?");
    EXPECT_EQ(read_a_line(), "abc");
    // The LF right after the CR of a pasted CR LF belongs to it, as on input
    // from a file.
    write_piece("?");
    EXPECT_EQ(read_a_line(), "de");
    expect_screen({"?may", "?abc", "?de", ""});
    EXPECT_EQ(screen_cursor(), cursor(3, 0));
    EXPECT_TRUE(fake.keys.empty());
}

TEST_F(ScreenTest, LineFeedBelongsToTheCarriageReturnOnlyWhenItWasThereAlready)
{
    // Lines of a 64-byte read: a CR at its very end, with the LF first in the
    // next read, as when a pasted text fills the read.
    const std::string full_read = std::string(62, 'x') + "\n\r";
    struct line_feed_case {
        const char* name;
        std::vector<key_step> keys;
        std::vector<std::string> lines;  // that many lines take every key
    };
    const line_feed_case cases[] = {
        {"CR LF in one read", {typed("ab\r\ncd\r")}, {"ab", "cd"}},
        {"the LF waited for (Enter typed while stopped)", {typed("ab\r"), typed("\n")}, {"ab", ""}},
        {"the LF after a wait that a signal cut short",
         {typed("ab\r"), woken(false), typed("\ncd\r")},
         {"ab", "", "cd"}},
        {"a second LF", {typed("ab\r\n\n")}, {"ab", ""}},
        {"the LF in the rest of a read that filled the buffer",
         {typed(full_read + "\ncd\r")},
         {std::string(62, 'x'), "", "cd"}},
    };
    for (const line_feed_case& item : cases) {
        SCOPED_TRACE(item.name);
        start(80, 25);
        type(item.keys);
        static std::vector<std::string> lines;
        lines.clear();
        const std::size_t count = item.lines.size();
        EXPECT_FALSE(program_ends([count] {
            while (lines.size() < count)
                lines.push_back(read_a_line());
        }));
        EXPECT_EQ(lines, item.lines);
        EXPECT_TRUE(fake.keys.empty());
        EXPECT_EQ(the_screen.key_position, the_screen.key_count) << "keys left over";
    }
}

TEST_F(ScreenTest, CtrlBreakWhileTypingEndsTheProgram)
{
    struct break_case {
        const char* name;
        std::vector<key_step> keys;
        std::string row;
    };
    const break_case cases[] = {
        // Keys read with a Ctrl-Break, ahead of it, are thrown away.
        {"ctrl-backslash among the keys", {typed("ab\x1cxy\r")}, "?^C"},
        {"ctrl-backslash right after a line's Enter", {typed("abc\r\x1c")}, "?^C"},
        {"ctrl-backslash after keys read before", {typed("ab"), typed("c\r\x1c")}, "?ab^C"},
        {"ctrl-backslash read alone", {typed("ab"), typed("\x1c"), typed("xy\r")}, "?ab^C"},
        {"ctrl-backslash on an empty line", {typed("\x1c"), typed("xy\r")}, "?^C"},
        {"a break signal during the wait", {typed("ab"), break_signal(), typed("xy\r")}, "?ab^C"},
        {"ctrl-backslash after esc",
         {typed("ab\x1b"), wait_ends(), typed("\x1c"), typed("xy\r")},
         "?^C"},
    };
    for (const break_case& item : cases) {
        SCOPED_TRACE(item.name);
        start(80, 25);
        write_piece("?");
        type(item.keys);
        EXPECT_TRUE(program_ends([] { read_a_line(); }));
        EXPECT_FALSE(fake.keys_ran_out);
        EXPECT_EQ(fake.exit_code, 255);
        EXPECT_EQ(fake.discards, 1);
        EXPECT_TRUE(fake.keys.empty());
        expect_screen({item.row});
        EXPECT_EQ(screen_cursor(), cursor(1, 0));
        EXPECT_EQ(fake.shown.find("xy"), std::string::npos);
    }
}

TEST_F(ScreenTest, ReadIntegerTakesItsNumberFromTheLineEditor)
{
    struct number_case {
        const char* name;
        std::vector<key_step> keys;
        std::int32_t value;
        std::vector<std::string> screen;
        std::vector<cursor> waits;  // where the cursor stands at each read
    };
    const number_case cases[] = {
        {"negative number", {typed("-2\r")}, -2, {" N = -2"}, {{0, 5}}},
        {"empty line first", {typed("\r"), typed("7\r")}, 7, {" N =", "7"}, {{0, 5}, {1, 0}}},
        {"blanks around", {typed("  42  \r")}, 42, {" N =   42"}, {{0, 5}}},
        {"corrected while typing", {typed("19\b2\r")}, 12, {" N = 12"}, {{0, 5}}},
    };
    for (const number_case& item : cases) {
        SCOPED_TRACE(item.name);
        start(80, 25);
        write_piece(" N = ");
        type(item.keys);
        std::int32_t value = 0;
        EXPECT_FALSE(program_ends([&] {
            value = read_integer(standard_input);
            skip_line(standard_input);
        }));
        EXPECT_EQ(value, item.value);
        EXPECT_EQ(pending_io_error, io_error::none);
        expect_screen(item.screen);
        EXPECT_EQ(fake.cursor_at_wait, item.waits);
        EXPECT_EQ(screen_cursor(), cursor(static_cast<int>(item.screen.size()), 0));
    }
}

TEST_F(ScreenTest, RepaintRequestDuringTheWaitPaintsTheScreenAnew)
{
    struct repaint_case {
        bool repaint;
        std::size_t repaints;
    };
    for (const repaint_case& item : {repaint_case{true, 1}, repaint_case{false, 0}}) {
        SCOPED_TRACE(item.repaint);
        start(80, 25);
        write_piece("first line\r\nName?");
        forget_pieces();
        type({woken(item.repaint), typed("x\r")});
        std::string line;
        EXPECT_FALSE(program_ends([&] { line = read_a_line(); }));
        EXPECT_EQ(line, "x");
        // The keys typed after the wake go out with the program's next text.
        write_piece("!");
        ASSERT_EQ(fake.pieces.size(), item.repaints + 1);
        EXPECT_EQ(fake.pieces.back(), "x\r\n!");
        if (item.repaint) {
            const std::string& repaint = fake.pieces[0];
            EXPECT_TRUE(repaint.starts_with(full_erase)) << testing::PrintToString(repaint);
            // Blanks the erase has made already need not be sent again.
            for (const char* text : {"first", "line", "Name?"})
                EXPECT_NE(repaint.find(text), std::string::npos) << text;
        }
        expect_screen({"first line", "Name?x", "!"});
    }
}

// ---------------------------------------------------------------------------
// Resizing

// The grid's rows as text, and every cell in 07h.
std::vector<std::string> grid_rows()
{
    std::vector<std::string> rows;
    rows.reserve(the_screen.grid.rows);
    for (int row = 0; row < the_screen.grid.rows; ++row)
        rows.push_back(row_text(row));
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}

TEST_F(ScreenTest, ResizeDuringTheWaitTakesTheNewSizeAndRepaintsOnce)
{
    struct resize_case {
        const char* name;
        std::uint16_t columns;
        std::uint16_t rows;
        std::vector<std::string> before_keys;  // the screen once resized
        std::string keys;                      // typed at the new size, Enter included
        // Every row from the top that the keys and a "!" after them leave, as
        // if none had scrolled away.
        std::vector<std::string> rows_written;
    };
    // 10 x 4 with "one" to "four" on its rows and the cursor after "?" on
    // the last.
    const resize_case cases[] = {
        {"grown",
         16,
         6,
         {"one", "two", "three", "?"},
         "abcdefghijklmnopq\r",
         {"one", "two", "three", "?abcdefghijklmno", "pq", "!"}},
        {"narrower, the cursor in the last column",
         2,
         4,
         {"on", "tw", "th", "?"},
         "xy\r",
         {"on", "tw", "th", "?x", "y", "!"}},
        {"lower, the top rows scrolled away",
         10,
         2,
         {"three", "?"},
         "abcdefghijk\r",
         {"three", "?abcdefghi", "jk", "!"}},
    };
    for (const resize_case& item : cases) {
        SCOPED_TRACE(item.name);
        start(10, 4);
        write_piece("one\r\ntwo\r\nthree\r\n?");
        forget_pieces();
        type({resized(item.columns, item.rows), typed(item.keys)});
        EXPECT_FALSE(program_ends([] { read_a_line(); }));
        ASSERT_EQ(the_screen.grid.columns, item.columns);
        ASSERT_EQ(the_screen.grid.rows, item.rows);
        // One repaint, before the wait that took the keys.
        ASSERT_GE(fake.pieces.size(), 1u);
        EXPECT_TRUE(fake.pieces[0].starts_with(full_erase))
            << testing::PrintToString(fake.pieces[0]);
        for (std::size_t index = 1; index < fake.pieces.size(); ++index)
            EXPECT_EQ(fake.pieces[index].find("\x1b[2J"), std::string::npos);
        for (const std::string& row : item.before_keys)
            EXPECT_NE(characters_of(fake.pieces[0]).find(row), std::string::npos) << row;
        write_piece("!");
        std::vector<std::string> expected = item.rows_written;
        while (expected.size() > item.rows)
            expected.erase(expected.begin());
        expect_screen(expected);
        EXPECT_EQ(grid_rows(), expected);
    }
}

TEST_F(ScreenTest, ResizeIsTakenBeforeTheNextWrite)
{
    start(10, 3);
    write_piece("abc");
    forget_pieces();
    // The terminal was resized while the program was busy.
    fake.size = {4, 5};
    fake.repaint_requested = true;
    write_piece("defghij\r\nk");
    ASSERT_EQ(the_screen.grid.columns, 4);
    ASSERT_EQ(the_screen.grid.rows, 5);
    // Wrapped at four columns; the cursor had been cut back to the last one.
    expect_screen({"abcd", "efgh", "ij", "k"});
    EXPECT_EQ(screen_cursor(), cursor(3, 1));
    ASSERT_EQ(fake.pieces.size(), 1u);
    EXPECT_TRUE(fake.pieces[0].starts_with(full_erase));
}

TEST_F(ScreenTest, TerminalThatCantTellItsSizeKeepsTheScreensSize)
{
    start(10, 3);
    write_piece("kept");
    forget_pieces();
    type({resized(0, 0), typed("x\r")});
    fake.size = {0, 0};
    EXPECT_FALSE(program_ends([] { read_a_line(); }));
    EXPECT_EQ(the_screen.grid.columns, 10);
    EXPECT_EQ(the_screen.grid.rows, 3);
    ASSERT_FALSE(fake.pieces.empty());
    EXPECT_TRUE(fake.pieces[0].starts_with(full_erase));
    expect_screen({"keptx"});
}

TEST_F(ScreenTest, ResizesBetweenKeysLoseNoKeyAndEndAtTheLastSize)
{
    start(80, 25);
    write_piece("?");
    std::vector<key_step> keys;
    const std::string line = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (std::size_t index = 0; index < line.size(); ++index) {
        keys.push_back(typed(line.substr(index, 1)));
        for (int storm = 0; storm < 3; ++storm)
            keys.push_back(resized(static_cast<std::uint16_t>(5 + (index * 7 + storm) % 300),
                                   static_cast<std::uint16_t>(2 + (index * 3 + storm) % 200)));
    }
    keys.push_back(resized(12, 4));
    keys.push_back(typed("\r"));
    type(keys);
    std::string got;
    EXPECT_FALSE(program_ends([&] { got = read_a_line(); }));
    EXPECT_EQ(got, line);
    EXPECT_EQ(the_screen.grid.columns, 12);
    EXPECT_EQ(the_screen.grid.rows, 4);
    EXPECT_TRUE(fake.keys.empty());
}

// ---------------------------------------------------------------------------
// Placing the cursor, colours and single keys

TEST_F(ScreenTest, MoveCursorPlacesTheNextCharacterAndClampsToTheScreen)
{
    struct place_case {
        int column;
        int row;
        cursor at;  // row, column, from 0
    };
    const place_case cases[] = {
        {1, 1, {0, 0}},      {80, 25, {24, 79}},  {40, 12, {11, 39}},
        {0, 0, {0, 0}},      {-5, 3, {2, 0}},     {81, 26, {24, 79}},
        {1000, -1, {0, 79}}, {2, 30000, {24, 1}}, {-32768, 32767, {24, 0}},
    };
    for (const place_case& item : cases) {
        SCOPED_TRACE(testing::Message() << item.column << ", " << item.row);
        start(80, 25);
        move_cursor(item.column, item.row);
        EXPECT_EQ(screen_cursor(), item.at);
        EXPECT_EQ(cursor_column(), item.at.second + 1);
        EXPECT_EQ(cursor_row(), item.at.first + 1);
        write_piece("X");
        // An X in the bottom right cell has scrolled up a row.
        const int row = item.at == cursor(24, 79) ? 23 : item.at.first;
        EXPECT_EQ(row_text(row).substr(static_cast<std::size_t>(item.at.second)), "X");
    }
}

TEST_F(ScreenTest, TextNotYetShownStaysWhereAndAsItWasWritten)
{
    // A write statement not ended yet is put on the screen before the cursor
    // moves, the attribute changes or the cursor is asked for.
    start(20, 5);
    write_text(standard_output, view_of(std::string_view("ab")));
    move_cursor(10, 3);
    write_text(standard_output, view_of(std::string_view("cd")));
    set_text_attribute(0x1E);
    write_text(standard_output, view_of(std::string_view("ef")));
    EXPECT_EQ(cursor_column(), 14);
    EXPECT_EQ(cursor_row(), 3);
    finish_write(standard_output);
    EXPECT_EQ(row_text(0), "ab");
    EXPECT_EQ(row_text(2), "         cdef");
    EXPECT_EQ(the_screen.grid.at(2, 10).attribute, 0x07);
    EXPECT_EQ(the_screen.grid.at(2, 11).attribute, 0x1E);
    EXPECT_EQ(text_attribute(), 0x1E);
}

// The attribute of every cell of a row, as two hexadecimal digits each.
std::string row_attributes(int row)
{
    const screen_grid& grid = the_screen.grid;
    std::string attributes;
    for (std::uint16_t column = 0; column < grid.columns; ++column) {
        static constexpr char digits[] = "0123456789ABCDEF";
        const std::uint8_t attribute = grid.at(static_cast<std::uint16_t>(row), column).attribute;
        attributes += digits[attribute >> 4];
        attributes += digits[attribute & 0xF];
    }
    return attributes;
}

TEST_F(ScreenTest, TextAttributeColoursWritingClearingAndScrolling)
{
    start(4, 3);
    set_text_attribute(0x1E);
    clear_screen();
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(row_attributes(row), "1E1E1E1E") << row;
    move_cursor(1, 2);
    set_text_attribute(0x4F);
    write_piece("ab");
    set_text_attribute(0x70);
    write_piece("c\r\n\r\n");  // the second LF scrolls a row in
    EXPECT_EQ(row_attributes(0), "4F4F701E");
    EXPECT_EQ(row_attributes(1), "1E1E1E1E");
    EXPECT_EQ(row_attributes(2), "70707070");
    // The echo of typed keys takes it too, and the row its Enter scrolls in.
    set_text_attribute(0x9A);
    type({typed("x\r")});
    EXPECT_FALSE(program_ends([] { read_a_line(); }));
    EXPECT_EQ(row_attributes(0), "1E1E1E1E");
    EXPECT_EQ(row_attributes(1), "9A707070");
    EXPECT_EQ(row_attributes(2), "9A9A9A9A");
    EXPECT_EQ(text_attribute(), 0x9A);
}

TEST_F(ScreenTest, ClearToLineEndBlanksTheRestOfTheCursorsRow)
{
    struct clear_case {
        int column;
        std::string row;
        std::string attributes;
    };
    const clear_case cases[] = {
        {1, "", "2F2F2F2F2F2F2F2F"},
        {4, "abc", "0707072F2F2F2F2F"},
        {8, "abcdef", "070707070707072F"},
    };
    for (const clear_case& item : cases) {
        SCOPED_TRACE(item.column);
        start(8, 3);
        write_piece("abcdef\r\nghijkl\r\nmn");
        set_text_attribute(0x2F);
        move_cursor(item.column, 1);
        clear_to_line_end();
        EXPECT_EQ(screen_cursor(), cursor(0, item.column - 1));
        EXPECT_EQ(row_text(0), item.row);
        EXPECT_EQ(row_attributes(0), item.attributes);
        EXPECT_EQ(row_text(1), "ghijkl");
        EXPECT_EQ(row_attributes(1), "0707070707070707");
        // What the display shows follows.
        write_piece("");
        EXPECT_EQ(row_text(0), item.row);
    }
}

TEST_F(ScreenTest, WaitForKeyGivesOneKeyWithoutEcho)
{
    struct single_key_case {
        const char* name;
        std::vector<key_step> keys;
        std::vector<int> got;  // one wait_for_key each
    };
    const single_key_case cases[] = {
        {"letters", {typed("yn")}, {'y', 'n'}},
        {"a cyrillic letter", {typed("ж")}, {0xA6}},
        {"enter, backspace and tab", {typed("\r\x7f\b\t")}, {13, 8, 8, 9}},
        {"ctrl-c is a key", {typed("\x03")}, {3}},
        {"arrow keys", {typed("\x1b[A\x1bOB\x1b[1;5C")}, {key_up, key_down, key_ctrl | key_right}},
        {"a sequence split between reads", {typed("\x1b["), typed("6~")}, {key_page_down}},
        {"esc alone", {typed("\x1b"), wait_ends()}, {27}},
        {"esc then enter at once", {typed("\x1b\r")}, {27, 13}},
        {"an unknown sequence is no key", {typed("\x1b[Z"), typed("q")}, {'q'}},
        {"an alt combination is no key", {typed("\x1bxq")}, {'q'}},
    };
    for (const single_key_case& item : cases) {
        SCOPED_TRACE(item.name);
        start(80, 25);
        write_text(standard_output, view_of(std::string_view("?")));
        type(item.keys);
        std::vector<int> got;
        EXPECT_FALSE(program_ends([&] {
            for (std::size_t count = 0; count < item.got.size(); ++count)
                got.push_back(wait_for_key());
        }));
        EXPECT_EQ(got, item.got);
        EXPECT_TRUE(fake.keys.empty());
        // The prompt was shown before the wait, and nothing was echoed.
        EXPECT_NE(fake.shown.find('?'), std::string::npos);
        expect_screen({"?"});
        EXPECT_EQ(screen_cursor(), cursor(0, 1));
    }
}

TEST_F(ScreenTest, WaitForKeyEndsAndRepaintsAsTheLineEditorDoes)
{
    struct wait_case {
        const char* name;
        std::vector<key_step> keys;
        int exit_code;  // -1: the program goes on and takes 'k'
        std::string row;
    };
    const wait_case cases[] = {
        {"ctrl-break", {typed("\x1c"), typed("k")}, 255, "?^C"},
        {"ctrl-break after other keys typed at once", {typed("ab\x1ck")}, 255, "?^C"},
        {"a break signal during the wait", {break_signal(), typed("k")}, 255, "?^C"},
        {"a stop and continue", {woken(true), typed("k")}, -1, "?"},
        {"a resize", {resized(40, 10), typed("k")}, -1, "?"},
    };
    for (const wait_case& item : cases) {
        SCOPED_TRACE(item.name);
        start(80, 25);
        write_piece("?");
        forget_pieces();
        type(item.keys);
        int got = no_key;
        const bool ended = program_ends([&] {
            for (got = wait_for_key(); got != 'k';)
                got = wait_for_key();
        });
        EXPECT_EQ(ended, item.exit_code >= 0);
        if (ended)
            EXPECT_EQ(fake.exit_code, item.exit_code);
        else
            EXPECT_EQ(got, 'k');
        EXPECT_EQ(row_text(0), item.row);
        if (item.keys.front().what == key_step::kind::woken) {
            ASSERT_FALSE(fake.pieces.empty());
            EXPECT_TRUE(fake.pieces[0].starts_with(full_erase));
        }
    }
}

TEST_F(ScreenTest, KeyIsWaitingLooksWithoutWaiting)
{
    struct look_case {
        const char* name;
        std::vector<key_step> keys;
        std::vector<bool> looks;  // what key_is_waiting says, one look after another
        int key;                  // what wait_for_key takes then, or no_key for none
    };
    const look_case cases[] = {
        {"nothing typed", {nothing_yet()}, {false}, no_key},
        {"a key typed", {typed("x")}, {true, true}, 'x'},
        {"typed after a look", {nothing_yet(), typed("x")}, {false, true}, 'x'},
        {"a named key", {typed("\x1b[15~")}, {true}, function_key(5)},
        {"a sequence not yet whole",
         {typed("\x1b[1;"), nothing_yet(), typed("2A")},
         {false, true},
         key_shift | key_up},
        {"a lone esc waits the short time", {typed("\x1b"), wait_ends()}, {true}, 27},
        {"an alt combination is no key", {typed("\x1bx"), nothing_yet()}, {false}, no_key},
        {"a repaint while looking", {woken(true), nothing_yet()}, {false, false}, no_key},
    };
    for (const look_case& item : cases) {
        SCOPED_TRACE(item.name);
        start(80, 25);
        type(item.keys);
        std::vector<bool> looks;
        EXPECT_FALSE(program_ends([&] {
            for (std::size_t count = 0; count < item.looks.size(); ++count)
                looks.push_back(key_is_waiting());
        }));
        EXPECT_EQ(looks, item.looks);
        if (item.key != no_key) {
            int got = no_key;
            EXPECT_FALSE(program_ends([&] { got = wait_for_key(); }));
            EXPECT_EQ(got, item.key);
        }
        EXPECT_TRUE(fake.keys.empty());
    }
    // Ctrl-Break found by a look ends the program at once.
    start(80, 25);
    write_piece("?");
    type({typed("\x1cx")});
    EXPECT_TRUE(program_ends([] { key_is_waiting(); }));
    EXPECT_EQ(fake.exit_code, 255);
    EXPECT_EQ(row_text(0), "?^C");
}

}  // namespace
