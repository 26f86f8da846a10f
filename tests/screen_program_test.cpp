// season_screen and array_sum on a pseudo-terminal, their screen read back
// through libvterm: the dialogues row by row with the cursor, the line
// editor's keys, breaks, run-time errors, redirected standard streams, the
// terminal's settings after every kind of end, and a start without any
// terminal.
#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vterm_session.h"

namespace screen_test {
namespace {

const std::string season_prompt = "Введи любой месяц года?";
const std::string error_line = "ты ошибся, повтори попытку";

// What a shell left on the screen before the program: the program's clear
// must remove it.
const std::string shell_output = "$ make\r\nbuilt 8 programs\r\n$ ./program";

session_options on_used_screen()
{
    session_options options;
    options.earlier_output = shell_output;
    return options;
}

// Waits until the program has put the terminal in raw mode and asks its
// first question at the top of the cleared screen.
testing::AssertionResult started(vterm_session& session, std::string_view prompt)
{
    if (!session.wait_for_raw_mode())
        return testing::AssertionFailure() << "the terminal never went into raw mode";
    if (!wait_for_prompt(session, prompt) || session.cursor().row != 1)
        return testing::AssertionFailure() << "no \"" << prompt << "\" at the top\n"
                                           << session.dump();
    return testing::AssertionSuccess();
}

// Waits for the end; the terminal must have its settings from before.
void expect_end(vterm_session& session, const process_end& expected)
{
    EXPECT_EQ(session.wait_for_exit(), expected);
    EXPECT_TRUE(same_terminal_settings(session.settings_now(), session.settings_before()))
        << "the terminal's settings differ from those before the start";
}

// The fields of four characters array_sum lists its values in.
std::string listing(const std::vector<int>& values)
{
    std::string text;
    for (int value : values) {
        const std::string digits = std::to_string(value);
        text += std::string(digits.size() < 4 ? 4 - digits.size() : 0, ' ') + digits;
    }
    return text;
}

std::vector<std::string> as_typed(const std::vector<int>& values)
{
    std::vector<std::string> typed;
    typed.reserve(values.size());
    for (int value : values)
        typed.push_back(std::to_string(value));
    return typed;
}

// array_sum's lines up to its closing wait: the question for the count, the
// one for each value, the listing and the sum, then the empty line the
// cursor waits on.
std::vector<std::string> array_sum_lines(const std::string& count,
                                         const std::vector<std::string>& values,
                                         const std::string& listed, const std::string& sum)
{
    std::vector<std::string> lines = {" N = " + count};
    for (std::size_t index = 0; index < values.size(); ++index)
        lines.push_back("A [ " + std::to_string(index + 1) + " ] = " + values[index]);
    lines.push_back(listed);
    lines.push_back("S= " + sum);
    lines.push_back("");
    return lines;
}

const std::regex error_106_row(R"(Runtime error 106 at 0000:[0-9A-F]{4}\.)");
const std::regex error_106_message(R"(Runtime error 106 at 0000:[0-9A-F]{4}\.\r\n)");
const std::regex terminal_error_106_end(R"(Runtime error 106 at 0000:[0-9A-F]{4}\.\r\r\n$)");
const std::regex error_152_message(R"(Runtime error 152 at 0000:[0-9A-F]{4}\.\r\n)");

// --- season_screen ---------------------------------------------------------

struct season_answer {
    const char* what;
    std::string month;
    std::vector<std::string> rows;  // from the top, the rest empty
    screen_position cursor;         // on the closing wait
};

TEST(SeasonScreen, AnswersBelowTheTypedLineOnTheClearedScreen)
{
    const season_answer answers[] = {
        {"a month of spring", "май", {season_prompt + "май", "весна"}, {3, 1}},
        {"a month of autumn", "октябрь", {season_prompt + "октябрь", "осень"}, {3, 1}},
        {"a capital letter", "Май", {season_prompt + "Май", "", error_line}, {4, 1}},
        {"latin letters", "may", {season_prompt + "may", "", error_line}, {4, 1}},
        {"an empty line", "", {season_prompt, "", error_line}, {4, 1}},
    };
    for (const season_answer& answer : answers) {
        SCOPED_TRACE(answer.what);
        vterm_session session("season_screen", on_used_screen());
        ASSERT_TRUE(started(session, season_prompt));
        expect_screen(session, screen_after({season_prompt}, 80, 25));

        ASSERT_TRUE(type_and_wait(session, answer.month, season_prompt + answer.month))
            << session.dump();
        session.send_keys("\r");
        expected_screen expected{answer.rows, answer.cursor};
        expected.rows.resize(25);
        expect_screen_soon(session, expected);
        EXPECT_TRUE(session.raw_mode_on()) << "raw mode is off on the closing wait";

        // The closing Enter moves the cursor on; the screen stays as it was.
        session.send_keys("\r");
        expect_end(session, exited_with(0));
        expected.cursor = {answer.cursor.row + 1, 1};
        expect_screen(session, expected);
    }
}

// Keys typed in steps; after each step the line shows `echo` with the cursor
// right after it. Keys that must change nothing come between characters, so
// that the character after them shows they were taken.
struct editing_step {
    std::string keys;
    std::string echo;
};

struct editing_case {
    const char* what;
    std::vector<editing_step> steps;
    std::string season;  // what the line finally typed answers
};

TEST(SeasonScreen, LineEditorKeys)
{
    const editing_case cases[] = {
        {"Backspace (DEL) erases the character before the cursor",
         {{"мая", "мая"}, {"\x7f", "ма"}, {"й", "май"}},
         "весна"},
        {"Backspace (BS) erases the character before the cursor",
         {{"мах", "мах"}, {"\x08", "ма"}, {"й", "май"}},
         "весна"},
        {"Ctrl-S erases the character before the cursor",
         {{"мар", "мар"}, {"\x13", "ма"}, {"й", "май"}},
         "весна"},
        {"Backspace on an empty line does nothing",
         {{"\x7f\x08"
           "июль",
           "июль"}},
         "лето"},
        {"Backspace erases a character after its line was erased and typed anew",
         {{"июнь", "июнь"}, {"\x1b", ""}, {"мартт", "мартт"}, {"\x7f", "март"}},
         "весна"},
        {"a lone Esc erases the line",
         {{"январь", "январь"}, {"\x1b", ""}, {"май", "май"}},
         "весна"},
        {"Ctrl-A erases the line", {{"январь", "январь"}, {"\x01", ""}, {"июль", "июль"}}, "лето"},
        {"Esc and Backspace typed at once are both keys",
         {{"январь", "январь"}, {"\x1b\x7f", ""}, {"май", "май"}},
         "весна"},
        {"function keys change nothing",
         {{"ма\x1b[11~й", "май"}, {"\x1bOP\x1b[[A\x1b[24~", "май"}},
         "весна"},
        {"cursor and editing keys change nothing",
         {{"ию\x1b[Aл\x1b[D\x1bOHь\x1b[3~", "июль"}},
         "лето"},
        {"Ctrl-C, Tab and Ctrl-Z change nothing", {{"ма\x03\t\x1aй", "май"}}, "весна"},
    };
    for (const editing_case& test_case : cases) {
        SCOPED_TRACE(test_case.what);
        vterm_session session("season_screen");
        ASSERT_TRUE(started(session, season_prompt));
        for (const editing_step& step : test_case.steps)
            ASSERT_TRUE(type_and_wait(session, step.keys, season_prompt + step.echo))
                << "after the keys of the step that shows \"" << step.echo << "\"\n"
                << session.dump();
        session.send_keys("\r");
        expect_screen_soon(session, screen_after({season_prompt + test_case.steps.back().echo,
                                                  test_case.season, ""},
                                                 80, 25));
        session.send_keys("\r");
        expect_end(session, exited_with(0));
    }
}

TEST(SeasonScreen, EscAndEnterTypedAtOnceAreBothKeys)
{
    // As a script or a paste types them: Esc erases the line, Enter ends it
    // empty, and the answer to an empty line is the error line.
    vterm_session session("season_screen");
    ASSERT_TRUE(started(session, season_prompt));
    session.send_keys("abc\x1b\r");
    expect_screen_soon(session, screen_after({season_prompt, "", error_line, ""}, 80, 25));
    session.send_keys("\r");
    expect_end(session, exited_with(0));
}

std::string repeated(const std::string& character, int count)
{
    std::string text;
    for (int index = 0; index < count; ++index)
        text += character;
    return text;
}

TEST(SeasonScreen, LineHoldsAtMost126Characters)
{
    // A Cyrillic letter is two bytes typed but one character of the line.
    for (const std::string character : {"x", "ж"}) {
        SCOPED_TRACE(character);
        vterm_session session("season_screen");
        ASSERT_TRUE(started(session, season_prompt));
        session.send_keys(repeated(character, 130) + "\r");
        // 23 + 126 characters: 57 on the first row, 69 on the next; then the
        // empty line and the error line.
        expect_screen_soon(
            session,
            screen_after({season_prompt + repeated(character, 126), "", error_line, ""}, 80, 25));
        EXPECT_EQ(session.row_text(2), repeated(character, 69));
        session.send_keys("\r");
        expect_end(session, exited_with(0));
    }
}

struct recall_case {
    const char* what;
    std::string month;
    std::string keys;      // typed on the closing wait
    int row;               // the row of the closing wait
    std::string recalled;  // what the keys bring back
};

TEST(SeasonScreen, RecallKeysBringBackTheMonthOnTheClosingWait)
{
    const recall_case cases[] = {
        {"Ctrl-F brings back the whole month", "май", "\x06", 3, "май"},
        {"Ctrl-F after a month that names no season", "Май", "\x06", 4, "Май"},
        {"Ctrl-D brings back one character", "май", "\x04", 3, "м"},
        {"Ctrl-D twice, two characters", "август", "\x04\x04", 3, "ав"},
        {"Ctrl-D, then Ctrl-F for the rest", "октябрь", "\x04\x06", 3, "октябрь"},
    };
    for (const recall_case& test_case : cases) {
        SCOPED_TRACE(test_case.what);
        vterm_session session("season_screen");
        ASSERT_TRUE(started(session, season_prompt));
        ASSERT_TRUE(type_and_wait(session, test_case.month, season_prompt + test_case.month))
            << session.dump();
        session.send_keys("\r");
        ASSERT_TRUE(session.wait_until([&] {
            return session.cursor() == screen_position{test_case.row, 1} &&
                   !session.row_text(test_case.row - 1).empty();
        })) << session.dump();

        session.send_keys(test_case.keys);
        EXPECT_TRUE(session.wait_until([&] {
            return session.row_text(test_case.row) == test_case.recalled &&
                   session.cursor() ==
                       screen_position{test_case.row, characters(test_case.recalled) + 1};
        })) << session.dump();
        EXPECT_EQ(session.row_text(1), season_prompt + test_case.month);
        session.send_keys("\r");
        expect_end(session, exited_with(0));
    }
}

// --- array_sum ---------------------------------------------------------------

TEST(ArraySumScreen, ThreeValuesRowByRow)
{
    vterm_session session("array_sum", on_used_screen());
    ASSERT_TRUE(started(session, " N = "));
    ASSERT_TRUE(array_sum_dialogue(session, "3", {"5", "7", "-2"})) << session.dump();
    expected_screen expected{
        {" N = 3", "A [ 1 ] = 5", "A [ 2 ] = 7", "A [ 3 ] = -2", "   5   7  -2", "S= 10", ""},
        {7, 1}};
    expected.rows.resize(25);
    expect_screen(session, expected);
    EXPECT_TRUE(session.raw_mode_on()) << "raw mode is off on the closing wait";
    session.send_keys("\r");
    expect_end(session, exited_with(0));
    expected.cursor = {8, 1};
    expect_screen(session, expected);
}

TEST(ArraySumScreen, TwentyValuesFillTheListingRowExactly)
{
    std::vector<std::string> values;
    for (int value = 1; value <= 20; ++value)
        values.push_back(std::to_string(value));
    vterm_session session("array_sum");
    ASSERT_TRUE(started(session, " N = "));
    ASSERT_TRUE(array_sum_dialogue(session, "20", values)) << session.dump();
    SCOPED_TRACE(session.dump());
    EXPECT_EQ(session.row_text(21), "A [ 20 ] = 20");
    const std::string full_row =
        "   1   2   3   4   5   6   7   8   9  10  11  12  13  14  15  16  17  18  19  20";
    ASSERT_EQ(characters(full_row), 80);
    EXPECT_EQ(session.row_text(22), full_row);
    EXPECT_EQ(session.row_text(23), "");
    EXPECT_EQ(session.row_text(24), "S= 210");
    EXPECT_EQ(session.cursor(), (screen_position{25, 1}));
    session.send_keys("\r");
    expect_end(session, exited_with(0));
}

struct sum_case {
    const char* what;
    std::string count;
    std::vector<std::string> values;
    std::string listed;
    std::string sum;
    int columns = 80;
    int rows = 25;
};

std::vector<sum_case> sum_cases()
{
    std::vector<sum_case> cases = {
        {"no values", "0", {}, "", "0"},
        {"a negative count asks for no value", "-5", {}, "", "0"},
        {"the sum wraps around at 16 bits", "2", {"32767", "1"}, "32767   1", "-32768"},
        {"a value keeps its low 16 bits", "1", {"40000"}, "-25536", "-25536"},
        {"values with a sign and in hexadecimal",
         "3",
         {"+12", "$1F", "-$10"},
         "  12  31 -16",
         "27"},
        {"blanks before a number, the rest of its line ignored",
         " 2 x",
         {"  4", "5 6"},
         "   4   5",
         "9"},
    };
    // More values than a screen has rows, and more than 100: the screen
    // scrolls, the listing takes several rows.
    std::vector<int> many;
    int total = 0;
    for (int index = 1; index <= 105; ++index) {
        many.push_back(index * 37 % 1999 - 999);
        total += many.back();
    }
    cases.push_back({"105 values", "105", as_typed(many), listing(many),
                     std::to_string(static_cast<std::int16_t>(total))});
    // A narrow, low terminal: the 20 fields fill two rows of 40.
    std::vector<int> twenty;
    for (int value = 1; value <= 20; ++value)
        twenty.push_back(value * 50);
    cases.push_back({"a terminal of 40 columns and 10 rows", "20", as_typed(twenty),
                     listing(twenty), "10500", 40, 10});
    return cases;
}

TEST(ArraySumScreen, ListsAndSumsTheValues)
{
    for (const sum_case& test_case : sum_cases()) {
        // Answers typed ahead wait in the line editor for their questions.
        for (const bool typed_ahead : {false, true}) {
            SCOPED_TRACE(std::string(test_case.what) +
                         (typed_ahead ? ", all answers typed ahead" : ""));
            session_options options = on_used_screen();
            options.columns = test_case.columns;
            options.rows = test_case.rows;
            vterm_session session("array_sum", options);
            ASSERT_TRUE(started(session, " N = "));
            ASSERT_TRUE(array_sum_dialogue(session, test_case.count, test_case.values, typed_ahead))
                << session.dump();
            expect_screen(session, screen_after(array_sum_lines(test_case.count, test_case.values,
                                                                test_case.listed, test_case.sum),
                                                test_case.columns, test_case.rows));
            session.send_keys("\r");
            expect_end(session, exited_with(0));
        }
    }
}

TEST(ArraySumScreen, ScreenOfTheLongListingAfterScrolling)
{
    // The same 105 values as above, looked at literally: the last prompts,
    // the five full rows of the listing and the short one, the sum.
    std::vector<int> values;
    for (int index = 1; index <= 105; ++index)
        values.push_back(index % 2 == 0 ? index : -index);
    vterm_session session("array_sum");
    ASSERT_TRUE(started(session, " N = "));
    ASSERT_TRUE(array_sum_dialogue(session, "105", as_typed(values))) << session.dump();
    SCOPED_TRACE(session.dump());
    EXPECT_EQ(session.row_text(1), "A [ 89 ] = -89");
    EXPECT_EQ(session.row_text(17), "A [ 105 ] = -105");
    EXPECT_EQ(session.row_text(18),
              "  -1   2  -3   4  -5   6  -7   8  -9  10 -11  12 -13  14 -15  16 -17  18 -19  20");
    EXPECT_EQ(session.row_text(22),
              " -81  82 -83  84 -85  86 -87  88 -89  90 -91  92 -93  94 -95  96 -97  98 -99 100");
    EXPECT_EQ(session.row_text(23), "-101 102-103 104-105");
    EXPECT_EQ(session.row_text(24), "S= -53");
    EXPECT_EQ(session.row_text(25), "");
    EXPECT_EQ(session.cursor(), (screen_position{25, 1}));
    session.send_keys("\r");
    expect_end(session, exited_with(0));
}

struct bad_number_case {
    const char* what;
    std::vector<std::string> answers;  // the last one is no number
};

TEST(ArraySumScreen, LettersForANumberStopWithRunTimeError106)
{
    const bad_number_case cases[] = {
        {"letters for the count", {"abc"}},
        {"letters for the second value", {"2", "5", "x7"}},
    };
    for (const bad_number_case& test_case : cases) {
        for (const output_target output : {output_target::terminal, output_target::pipe}) {
            const bool piped = output == output_target::pipe;
            SCOPED_TRACE(std::string(test_case.what) +
                         (piped ? ", output to a pipe" : ", output to the terminal"));
            session_options options;
            options.output = output;
            vterm_session session("array_sum", options);
            ASSERT_TRUE(started(session, " N = "));
            std::vector<std::string> lines;
            for (std::size_t index = 0; index < test_case.answers.size(); ++index) {
                const std::string prompt =
                    index == 0 ? " N = " : "A [ " + std::to_string(index) + " ] = ";
                ASSERT_TRUE(wait_for_prompt(session, prompt)) << session.dump();
                session.send_keys(test_case.answers[index] + "\r");
                lines.push_back(prompt + test_case.answers[index]);
            }
            expect_end(session, exited_with(106));

            // The message stands at the start of the row after the typed
            // line, or in the pipe with nothing of it on the screen.
            const int message_row = static_cast<int>(lines.size()) + 1;
            if (piped) {
                EXPECT_TRUE(std::regex_match(session.piped_output(), error_106_message))
                    << "the pipe got: " << testing::PrintToString(session.piped_output());
                lines.push_back("");
                EXPECT_EQ(session.received().find("Runtime error"), std::string::npos);
            } else {
                EXPECT_TRUE(std::regex_match(session.row_text(message_row), error_106_row))
                    << session.dump();
                // Written after the terminal got its own settings back: its
                // output processing turned the LF into CR LF.
                EXPECT_TRUE(std::regex_search(session.received(), terminal_error_106_end))
                    << "the terminal's last bytes: "
                    << testing::PrintToString(
                           session.received().substr(session.received().size() - 40));
                lines.push_back(session.row_text(message_row));
                lines.push_back("");
            }
            expect_screen(session, screen_after(lines, 80, 25));
        }
    }
}

// --- breaks and the ends of a run --------------------------------------------

// Brings a program to a wait for a key; true when it got there.
using dialogue_step = std::function<bool(vterm_session&)>;

dialogue_step type_month(const std::string& month)
{
    return [month](vterm_session& session) {
        return type_and_wait(session, month, season_prompt + month);
    };
}

dialogue_step type_count(const std::string& count, const std::string& echo)
{
    return [count, echo](vterm_session& session) {
        return type_and_wait(session, count, " N = " + echo);
    };
}

dialogue_step type_count(const std::string& count) { return type_count(count, count); }

dialogue_step to_closing_wait(const std::string& month, screen_position wait)
{
    return [month, wait](vterm_session& session) {
        session.send_keys(month + "\r");
        return session.wait_until(
            [&] { return session.cursor() == wait && !session.row_text(wait.row - 1).empty(); });
    };
}

// How the program is ended once it waits.
using ending = std::function<void(vterm_session&)>;

ending key(const std::string& bytes)
{
    return [bytes](vterm_session& session) { session.send_keys(bytes); };
}

ending by_signal(int number)
{
    return [number](vterm_session& session) { session.send_signal(number); };
}

struct break_case {
    const char* what;
    const char* program;
    std::string prompt;
    dialogue_step reach;
    ending stop;
};

TEST(ScreenBreak, WritesCaretCAfterTheTypedTextAndEndsWith255)
{
    const break_case cases[] = {
        {"Ctrl-\\ while a month is typed", "season_screen", season_prompt, type_month("ма"),
         key("\x1c")},
        {"SIGINT while a month is typed", "season_screen", season_prompt, type_month("ию"),
         by_signal(SIGINT)},
        {"SIGQUIT while a month is typed", "season_screen", season_prompt, type_month("а"),
         by_signal(SIGQUIT)},
        {"SIGINT before anything is typed", "season_screen", season_prompt, type_month(""),
         by_signal(SIGINT)},
        {"Ctrl-\\ on the closing wait", "season_screen", season_prompt,
         to_closing_wait("май", {3, 1}), key("\x1c")},
        {"SIGINT on the closing wait after the error line", "season_screen", season_prompt,
         to_closing_wait("мая", {4, 1}), by_signal(SIGINT)},
        {"Ctrl-\\ while the count is typed", "array_sum", " N = ", type_count("12"), key("\x1c")},
        {"SIGINT while the count is typed", "array_sum", " N = ", type_count("-7"),
         by_signal(SIGINT)},
        {"Ctrl-\\ after keys that change nothing", "array_sum", " N = ",
         type_count("\x03"
                    "4\x1b[11~5",
                    "45"),
         key("\x1c")},
    };
    for (const break_case& test_case : cases) {
        SCOPED_TRACE(test_case.what);
        vterm_session session(test_case.program);
        ASSERT_TRUE(started(session, test_case.prompt));
        ASSERT_TRUE(test_case.reach(session)) << session.dump();
        const screen_position at = session.cursor();
        const std::string text = session.row_text(at.row);
        test_case.stop(session);
        expect_end(session, exited_with(255));
        EXPECT_EQ(session.row_text(at.row), text + "^C") << session.dump();
        EXPECT_EQ(session.cursor(), (screen_position{at.row + 1, 1})) << session.dump();
    }
}

struct end_case {
    const char* what;
    const char* program;
    std::string prompt;
    dialogue_step reach;
    ending stop;
    process_end end;
    std::function<void(termios&)> adjust_settings = {};
};

// A terminal set up unlike a new one: no echo of control characters, no CR
// to LF on input, other interrupt and erase keys, a slower line.
void settings_of_its_own(termios& settings)
{
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL | IEXTEN);
    settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
    settings.c_iflag |= IUTF8;
    settings.c_cc[VINTR] = 7;
    settings.c_cc[VERASE] = 8;
    settings.c_cc[VMIN] = 3;
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
}

TEST(ScreenProgramEnd, TerminalSettingsAreBackAfterEveryKindOfEnd)
{
    const end_case cases[] = {
        {"a normal end", "season_screen", season_prompt, to_closing_wait("май", {3, 1}), key("\r"),
         exited_with(0)},
        {"run-time error 106", "array_sum", " N = ", type_count("abc"), key("\r"),
         exited_with(106)},
        {"the break key", "season_screen", season_prompt, type_month("ма"), key("\x1c"),
         exited_with(255)},
        {"SIGINT", "array_sum", " N = ", type_count("1"), by_signal(SIGINT), exited_with(255)},
        {"SIGQUIT", "season_screen", season_prompt, type_month("и"), by_signal(SIGQUIT),
         exited_with(255)},
        {"SIGTERM", "season_screen", season_prompt, type_month("ию"), by_signal(SIGTERM),
         exited_with(255)},
        {"SIGHUP", "array_sum", " N = ", type_count("2"), by_signal(SIGHUP), exited_with(255)},
        {"SIGSEGV from outside", "season_screen", season_prompt, type_month("м"),
         by_signal(SIGSEGV), killed_by(SIGSEGV)},
        {"SIGSEGV on the closing wait", "array_sum", " N = ", to_closing_wait("0", {4, 1}),
         by_signal(SIGSEGV), killed_by(SIGSEGV)},
        {"a normal end on a terminal with settings of its own", "array_sum",
         " N = ", to_closing_wait("0", {4, 1}), key("\r"), exited_with(0), settings_of_its_own},
        {"SIGTERM on a terminal with settings of its own", "season_screen", season_prompt,
         type_month("ию"), by_signal(SIGTERM), exited_with(255), settings_of_its_own},
    };
    for (const end_case& test_case : cases) {
        SCOPED_TRACE(test_case.what);
        session_options options;
        options.adjust_settings = test_case.adjust_settings;
        vterm_session session(test_case.program, options);
        ASSERT_FALSE(in_raw_mode(session.settings_before()))
            << "a new terminal is expected in line mode";
        ASSERT_TRUE(started(session, test_case.prompt));
        ASSERT_TRUE(test_case.reach(session)) << session.dump();
        EXPECT_TRUE(session.raw_mode_on()) << "raw mode is off while the program waits for a key";
        test_case.stop(session);
        expect_end(session, test_case.end);
    }
}

TEST(ScreenRepaint, ScreenIsPaintedAnewAfterAResizeOrAContinue)
{
    for (const int signal : {SIGWINCH, SIGCONT}) {
        SCOPED_TRACE(strsignal(signal));
        vterm_session session("array_sum");
        ASSERT_TRUE(started(session, " N = "));
        ASSERT_TRUE(array_sum_dialogue(session, "2", {"11", "-3"})) << session.dump();
        ASSERT_TRUE(type_and_wait(session, "xy", "xy")) << session.dump();
        session.disturb_display("\x1b[H\x1b[2Jlost\r\n\x1b[10;5Hcontent");
        session.send_signal(signal);
        // The grid as it is, the text typed on the closing wait included.
        expected_screen expected =
            screen_after(array_sum_lines("2", {"11", "-3"}, "  11  -3", "8"), 80, 25);
        expected.rows[5] = "xy";
        expected.cursor = {6, 3};
        expect_screen_soon(session, expected);
        EXPECT_TRUE(session.raw_mode_on());
        session.send_keys("\r");
        expect_end(session, exited_with(0));
    }
}

// --- resizing ------------------------------------------------------------------

std::vector<std::string> values_from(int first, int last)
{
    std::vector<std::string> values;
    for (int value = first; value <= last; ++value)
        values.push_back(std::to_string(value));
    return values;
}

// array_sum's lines up to the question for value `next`, after the answers
// before it.
std::vector<std::string> array_sum_lines_before(const std::vector<std::string>& values,
                                                std::size_t next)
{
    std::vector<std::string> lines = {" N = " + std::to_string(values.size())};
    for (std::size_t index = 0; index + 1 < next; ++index)
        lines.push_back("A [ " + std::to_string(index + 1) + " ] = " + values[index]);
    lines.push_back("A [ " + std::to_string(next) + " ] = ");
    return lines;
}

// Answers array_sum's questions for values `first` to `last` (counted from
// 1), each once it is asked; the first, when `first_asked`, without a look.
testing::AssertionResult answer(terminal_view& terminal, const std::vector<std::string>& values,
                                std::size_t first, std::size_t last, bool first_asked)
{
    for (std::size_t index = first; index <= last; ++index) {
        const bool asked = first_asked && index == first;
        if (!asked && !wait_for_prompt(terminal, "A [ " + std::to_string(index) + " ] = "))
            return testing::AssertionFailure() << "no question for value " << index << "\n"
                                               << terminal.dump();
        terminal.send_keys(values[index - 1] + "\r");
    }
    return testing::AssertionSuccess();
}

struct size_change {
    std::size_t before_value;  // the question it comes at
    int columns;
    int rows;
};

struct resize_case {
    const char* what;
    std::vector<size_change> changes;
};

TEST(ScreenResize, ArraySumGoesOnAtTheTerminalsNewSize)
{
    // 30 values, their sum 465; the listing of 120 characters wraps at the
    // final width.
    const std::vector<std::string> values = values_from(1, 30);
    std::vector<int> numbers;
    for (int value = 1; value <= 30; ++value)
        numbers.push_back(value);
    const resize_case cases[] = {
        {"grown to 100 x 35 after 5 values", {{6, 100, 35}}},
        {"shrunk to 50 x 12 after 5 values", {{6, 50, 12}}},
        {"grown after 5 values, then shrunk below the cursor after 20",
         {{6, 100, 35}, {21, 50, 12}}},
    };
    for (const resize_case& test_case : cases) {
        SCOPED_TRACE(test_case.what);
        vterm_session session("array_sum");
        ASSERT_TRUE(started(session, " N = "));
        session.send_keys("30\r");
        std::size_t answered = 0;
        bool asked = false;
        for (const size_change& change : test_case.changes) {
            ASSERT_TRUE(answer(session, values, answered + 1, change.before_value - 1, asked));
            answered = change.before_value - 1;
            const std::string prompt = "A [ " + std::to_string(change.before_value) + " ] = ";
            ASSERT_TRUE(wait_for_prompt(session, prompt)) << session.dump();
            session.resize(change.columns, change.rows);
            asked = true;
            // The screen as it was, kept from the top left; a cursor below
            // the new bottom row has taken the rows above it along.
            expect_screen_soon(session,
                               screen_after(array_sum_lines_before(values, change.before_value),
                                            change.columns, change.rows));
        }
        ASSERT_TRUE(answer(session, values, answered + 1, values.size(), asked));
        const size_change& last = test_case.changes.back();
        std::vector<std::string> lines = array_sum_lines("30", values, listing(numbers), "465");
        const expected_screen expected = screen_after(lines, last.columns, last.rows);
        expect_screen_soon(session, expected);
        session.send_keys("\r");
        expect_end(session, exited_with(0));
    }
}

// How often the program has erased the terminal to paint it anew.
std::size_t repaints(const vterm_session& session)
{
    std::size_t count = 0;
    for (std::size_t at = session.received().find("\x1b[2J"); at != std::string::npos;
         at = session.received().find("\x1b[2J", at + 1))
        ++count;
    return count;
}

TEST(ScreenResize, CursorRightOfTheNewLastColumnGoesToIt)
{
    vterm_session session("season_screen");
    ASSERT_TRUE(started(session, season_prompt));
    const std::size_t repaints_before = repaints(session);
    session.resize(20, 25);
    // Keys that arrive with the resize would be taken before it, at the old
    // size: they are typed once the program has painted the new size.
    const std::string cut_prompt = "Введи любой месяц го";
    ASSERT_TRUE(session.wait_until([&] {
        return repaints(session) > repaints_before && session.row_text(1) == cut_prompt &&
               session.cursor() == screen_position{1, 20};
    })) << session.dump();
    // The first letter overwrites the last column and the rest wraps.
    session.send_keys("май\r");
    expected_screen expected{{"Введи любой месяц гм", "ай", "весна", ""}, {4, 1}};
    expected.rows.resize(25);
    expect_screen_soon(session, expected);
    session.send_keys("\r");
    expect_end(session, exited_with(0));
}

TEST(ScreenResize, TerminalsLargerThan512ColumnsOr256RowsAreUsedWhole)
{
    struct large_case {
        int columns;
        int rows;
        int count;
    };
    // 150 fields of four fill a row of 600 exactly; 270 values and their
    // listing take 287 rows of 80.
    for (const large_case& test_case : {large_case{600, 300, 150}, large_case{80, 300, 270}}) {
        SCOPED_TRACE(std::to_string(test_case.columns) + " x " + std::to_string(test_case.rows));
        session_options options;
        options.columns = test_case.columns;
        options.rows = test_case.rows;
        vterm_session session("array_sum", options);
        ASSERT_TRUE(started(session, " N = "));
        std::vector<int> numbers;
        int total = 0;
        for (int index = 1; index <= test_case.count; ++index) {
            numbers.push_back(index * 7 % 300 - 150);
            total += numbers.back();
        }
        ASSERT_TRUE(
            array_sum_dialogue(session, std::to_string(test_case.count), as_typed(numbers), true))
            << session.dump();
        expect_screen(session, screen_after(array_sum_lines(std::to_string(test_case.count),
                                                            as_typed(numbers), listing(numbers),
                                                            std::to_string(total)),
                                            test_case.columns, test_case.rows));
        session.send_keys("\r");
        expect_end(session, exited_with(0));
    }
}

TEST(ScreenResize, StormOfResizesWhileKeysArriveLosesNoKey)
{
    vterm_session session("array_sum");
    ASSERT_TRUE(started(session, " N = "));
    const std::vector<std::string> values = {"123", "-45", "678", "9"};
    std::string keys = "4\r";
    for (const std::string& value : values)
        keys += value + "\r";
    // Every size holds the dialogue so far whole, so none cuts what the last
    // shows; the last one is small enough to make the listing wrap and the
    // screen scroll.
    const int sizes[][2] = {{60, 15}, {90, 30}, {41, 12}, {120, 50}, {33, 20}};
    std::size_t resizes = 0;
    for (std::size_t at = 0; at + 1 < keys.size(); ++at) {
        session.send_keys(keys.substr(at, 1));
        for (int burst = 0; burst < 5; ++burst, ++resizes)
            session.resize(sizes[resizes % 5][0], sizes[resizes % 5][1]);
    }
    session.resize(14, 5);
    session.send_keys(keys.substr(keys.size() - 1));
    expect_screen_soon(
        session, screen_after(array_sum_lines("4", values, " 123 -45 678   9", "765"), 14, 5));
    // Each resize that was taken painted the screen anew, after the clear.
    EXPECT_GE(repaints(session), 2u);
    session.send_keys("\r");
    expect_end(session, exited_with(0));
}

TEST(ScreenTypedAhead, EnterTypedBeforeTheStartEndsTheLine)
{
    // The cooked terminal echoed the keys and made LF of the Enter; the
    // program's clear removes the echo, and the line editor takes the LF as
    // Enter.
    session_options options;
    options.typed_before_start = "май\r";
    vterm_session session("season_screen", options);
    ASSERT_FALSE(in_raw_mode(session.settings_before()));
    ASSERT_TRUE(session.wait_for_raw_mode());
    expect_screen_soon(session, screen_after({season_prompt + "май", "весна", ""}, 80, 25));
    session.send_keys("\r");
    expect_end(session, exited_with(0));
}

TEST(ScreenProgramEnd, EndsWhenItsTerminalHangsUp)
{
    for (const char* program : {"season_screen", "array_sum"}) {
        SCOPED_TRACE(program);
        vterm_session session(program);
        ASSERT_TRUE(session.wait_for_raw_mode());
        ASSERT_TRUE(session.wait_until([&] { return session.cursor().column > 1; }))
            << session.dump();
        session.hang_up();
        EXPECT_EQ(session.wait_for_exit(), exited_with(255));
    }
}

// --- standard streams ----------------------------------------------------------

struct redirection_case {
    const char* what;
    input_source input;
    std::string input_file_contents;
    output_target output;
};

TEST(ScreenProgramStreams, RedirectedStandardStreamsLeaveTheDialogueOnTheTerminal)
{
    const redirection_case cases[] = {
        {"input from /dev/null", input_source::null_device, "", output_target::terminal},
        {"input from a file", input_source::regular_file, "июнь\r\n\r\n3\r\n",
         output_target::terminal},
        {"output to a pipe", input_source::terminal, "", output_target::pipe},
        {"input from /dev/null, output to a pipe", input_source::null_device, "",
         output_target::pipe},
        {"input from a file, output to a pipe", input_source::regular_file, "\x1a\r\nabc\r\n",
         output_target::pipe},
        {"input closed", input_source::closed, "", output_target::terminal},
        {"output closed", input_source::terminal, "", output_target::closed},
        {"input and output closed", input_source::closed, "", output_target::closed},
    };
    for (const redirection_case& test_case : cases) {
        SCOPED_TRACE(test_case.what);
        session_options options;
        options.input = test_case.input;
        options.input_file_contents = test_case.input_file_contents;
        options.output = test_case.output;
        {
            SCOPED_TRACE("season_screen");
            vterm_session session("season_screen", options);
            ASSERT_TRUE(started(session, season_prompt));
            ASSERT_TRUE(type_and_wait(session, "май", season_prompt + "май")) << session.dump();
            session.send_keys("\r");
            expect_screen_soon(session, screen_after({season_prompt + "май", "весна", ""}, 80, 25));
            session.send_keys("\r");
            expect_end(session, exited_with(0));
            EXPECT_EQ(session.piped_output(), "");
        }
        {
            SCOPED_TRACE("array_sum");
            vterm_session session("array_sum", options);
            ASSERT_TRUE(started(session, " N = "));
            ASSERT_TRUE(array_sum_dialogue(session, "2", {"30", "-4"})) << session.dump();
            expect_screen(
                session,
                screen_after(array_sum_lines("2", {"30", "-4"}, "  30  -4", "26"), 80, 25));
            session.send_keys("\r");
            expect_end(session, exited_with(0));
            EXPECT_EQ(session.piped_output(), "");
        }
    }
}

TEST(ScreenProgramStreams, WithoutATerminalOnlyRunTimeError152IsWritten)
{
    for (const char* program : {"season_screen", "array_sum"}) {
        SCOPED_TRACE(program);
        const detached_run run = run_without_terminal(program, "3\r\n1\r\n2\r\n3\r\n\r\n");
        EXPECT_EQ(run.end, exited_with(152));
        EXPECT_TRUE(std::regex_match(run.output, error_152_message))
            << "standard output got: " << testing::PrintToString(run.output);
        EXPECT_EQ(run.errors, "");
    }
}

// --- terminals out of the ordinary -----------------------------------------

// array_sum with 30 values, typed ahead: the listing takes two rows and the
// screen scrolls. The lines up to the closing wait.
const std::vector<std::string> thirty_values = [] {
    std::vector<std::string> values;
    for (int value = 1; value <= 30; ++value)
        values.push_back(std::to_string(value));
    return values;
}();

std::vector<std::string> thirty_values_lines()
{
    std::vector<int> numbers;
    for (int value = 1; value <= 30; ++value)
        numbers.push_back(value);
    return array_sum_lines("30", thirty_values, listing(numbers), "465");
}

TEST(ScreenTerminal, ModesAnEarlierProgramLeftAreSetRightAtTheStart)
{
    // Each would put rows in the wrong places, insert the echo instead of
    // writing it, draw lines for letters or hide the cursor. At the closing
    // wait "xyz", shown, and a Backspace: in insert mode the blank that the
    // Backspace writes would push the "z" on. (Origin mode does no harm once
    // the scroll region is the whole screen.)
    struct mode_case {
        const char* what;
        std::string left;
    };
    const mode_case cases[] = {
        {"a scroll region", "\x1b[3;6r"},
        {"origin mode in a scroll region", "\x1b[3;6r\x1b[?6h"},
        {"insert mode", "\x1b[4h"},
        {"the cursor hidden", "\x1b[?25l"},
        {"line drawing in G0", "\x1b(0"},
        {"line drawing in G1, shifted in", "\x1b)0\x0e"},
        {"all of them, and autowrap off",
         "\x1b[3;6r\x1b[?6h\x1b[4h\x1b[?7l\x1b[?25l\x1b(0\x1b)0\x0e"},
    };
    for (const mode_case& test_case : cases) {
        SCOPED_TRACE(test_case.what);
        session_options options;
        options.earlier_output = shell_output + test_case.left;
        vterm_session session("array_sum", options);
        ASSERT_TRUE(started(session, " N = "));
        ASSERT_TRUE(array_sum_dialogue(session, "30", thirty_values, true)) << session.dump();
        ASSERT_TRUE(type_and_wait(session, "xyz", "xyz")) << session.dump();
        session.send_keys("\x7f");
        std::vector<std::string> lines = thirty_values_lines();
        lines.back() = "xy";
        expect_screen_soon(session, screen_after(lines, 80, 25));
        EXPECT_TRUE(session.cursor_shown());
        session.send_keys("\r");
        expect_end(session, exited_with(0));
    }
}

TEST(ScreenTerminal, ATerminalThatCannotTellItsSizeIsTakenFor80By25)
{
    session_options options;
    options.no_size_told = true;
    vterm_session session("array_sum", options);
    ASSERT_TRUE(started(session, " N = "));
    ASSERT_TRUE(array_sum_dialogue(session, "30", thirty_values, true)) << session.dump();
    expect_screen_soon(session, screen_after(thirty_values_lines(), 80, 25));
    session.send_keys("\r");
    expect_end(session, exited_with(0));
}

TEST(ScreenTerminal, ALockedLineModeStopsWithRunTimeError152BeforeTheScreenIsTouched)
{
    // The terminal accepts raw mode and keeps its canonical input and echo.
    const std::regex error_152_on_terminal(R"(Runtime error 152 at 0000:[0-9A-F]{4}\.\r\r\n)");
    for (const char* program : {"season_screen", "array_sum"}) {
        SCOPED_TRACE(program);
        session_options options;
        options.lock_line_mode = true;
        vterm_session session(program, options);
        if (!session.line_mode_locked())
            GTEST_SKIP() << "this process may not lock a terminal's settings (root only)";
        expect_end(session, exited_with(152));
        EXPECT_TRUE(std::regex_match(session.received(), error_152_on_terminal))
            << "the terminal got: " << testing::PrintToString(session.received());
    }
}

// The descriptors a process has open, with what each one names.
std::vector<std::pair<int, std::string>> open_descriptors(pid_t process)
{
    std::vector<std::pair<int, std::string>> descriptors;
    const std::string folder = "/proc/" + std::to_string(process) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        descriptors.emplace_back(std::stoi(entry.path().filename().string()),
                                 std::filesystem::read_symlink(entry.path()).string());
    return descriptors;
}

TEST(ScreenTerminal, WithTheStandardDescriptorsClosedTheTerminalIsOpenedAboveThem)
{
    // Opened on 0, 1 or 2, the terminal would stand in for a closed standard
    // descriptor (and get the run-time error message of standard output).
    session_options options;
    options.input = input_source::closed;
    options.output = output_target::closed;
    options.error_output_closed = true;
    vterm_session session("array_sum", options);
    ASSERT_TRUE(started(session, " N = "));
    // Its own, and the one the session keeps open for it.
    int terminals = 0;
    for (const auto& [descriptor, name] : open_descriptors(session.program_process())) {
        EXPECT_GT(descriptor, 2) << descriptor << " names " << name;
        if (name.starts_with("/dev/pts/") || name == "/dev/tty")
            ++terminals;
    }
    EXPECT_EQ(terminals, 2);
    ASSERT_TRUE(array_sum_dialogue(session, "1", {"7"})) << session.dump();
    session.send_keys("\r");
    expect_end(session, exited_with(0));
}

}  // namespace
}  // namespace screen_test
