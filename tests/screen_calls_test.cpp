// The screen's placing, colour and single-key calls on a pseudo-terminal,
// read back through libvterm: screen_calls paints a fixed picture (see its
// source) and shows every key it takes.
#include <csignal>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tests/library_paths.h"
#include "tests/vterm_session.h"

namespace screen_test {
namespace {

std::string screen_calls_path() { return test_support::test_program_path("screen_calls"); }

// Waits until the picture is painted and the program waits for a key.
bool picture_painted(terminal_view& terminal)
{
    return terminal.wait_until([&] { return terminal.row_text(9) == "at 4 9"; });
}

// Types a key and waits until the program shows its value.
bool key_shows_as(terminal_view& terminal, std::string_view bytes, std::string_view value)
{
    terminal.send_keys(bytes);
    const std::string row = "key " + std::string(value);
    return terminal.wait_until([&] { return terminal.row_text(11) == row; });
}

TEST(ScreenCalls, TextStandsWhereItWasPlacedAndPlacesOffTheScreenAreClamped)
{
    vterm_session session(screen_calls_path());
    ASSERT_TRUE(picture_painted(session)) << session.dump();
    EXPECT_EQ(session.row_text(1), "B" + std::string(78, ' ') + "C");
    EXPECT_EQ(session.row_text(3), "         A");
    EXPECT_EQ(session.row_text(5), "yellow white red black grey blink");
    EXPECT_EQ(session.row_text(7), "012");
    EXPECT_EQ(session.row_text(25), "    D");
    EXPECT_EQ(session.cursor(), (screen_position{9, 7}));
    session.send_keys("q");
    EXPECT_EQ(session.wait_for_exit(), exited_with(0));
}

// The named keys as the terminals send them, through the terminal's raw
// mode and the guarded wait; the value is the key's (console866/keys.h).
TEST(ScreenCalls, WaitForKeyTakesCharactersAndNamedKeys)
{
    struct key_case {
        const char* bytes;
        const char* value;
    };
    const key_case cases[] = {
        {"y", "79"},
        {"ж", "A6"},
        {"\r", "D"},
        {"\x7f", "8"},
        {"\x1b[A", "201"},
        {"\x1bOB", "202"},
        {"\x1b[1;5D", "4203"},
        {"\x1b[7$", "1205"},
        {"\x1b[4~", "206"},
        {"\x1b[[A", "20B"},
        {"\x1b[24;2~", "1216"},
        {"\x1b[3^", "420A"},
        {"\x1b\x1b", "1B"},
        {"\x1b[Zz", "7A"},
    };
    vterm_session session(screen_calls_path());
    ASSERT_TRUE(picture_painted(session)) << session.dump();
    for (const key_case& item : cases)
        EXPECT_TRUE(key_shows_as(session, item.bytes, item.value))
            << testing::PrintToString(std::string(item.bytes)) << "\n"
            << session.dump();
    session.send_keys("q");
    EXPECT_EQ(session.wait_for_exit(), exited_with(0));
    // No key was echoed: the picture is as it was painted. The first key was
    // typed with the cursor after "at 4 9", so its echo would stand there
    // (row 11, where the later ones would go, is written anew for each key).
    EXPECT_EQ(session.row_text(9), "at 4 9");
    EXPECT_EQ(session.row_text(3), "         A");
}

TEST(ScreenCalls, KeyIsWaitingSeesAKeyTypedAhead)
{
    vterm_session session(screen_calls_path());
    ASSERT_TRUE(picture_painted(session)) << session.dump();
    EXPECT_EQ(session.row_text(12), "");
    session.send_keys("ab");
    ASSERT_TRUE(session.wait_until([&] { return session.row_text(11) == "key 62"; }))
        << session.dump();
    EXPECT_EQ(session.row_text(12), "waiting");
    session.send_keys("q");
    EXPECT_EQ(session.wait_for_exit(), exited_with(0));
}

// Row 5 of the picture: each word in its attribute, the blanks between them
// and the rest of the row in the default colours. Row 7: "012", then the
// rest cleared in 2Fh.
std::string colour_row(int columns)
{
    const std::string words = colour_cells(6, "1E") + "--" + colour_cells(5, "4F") + "--" +
                              colour_cells(3, "0C") + "--" + colour_cells(5, "70") + "--" +
                              colour_cells(4, "--") + "--" + colour_cells(5, "CE");
    return words + colour_cells(columns - static_cast<int>(words.size() / 2), "--");
}
std::string cleared_row(int columns)
{
    return colour_cells(3, "--") + colour_cells(columns - 3, "2F");
}

void expect_picture_colours(terminal_view& terminal)
{
    const int columns = terminal.columns();
    EXPECT_EQ(terminal.row_colours(5), colour_row(columns));
    EXPECT_EQ(terminal.row_colours(7), cleared_row(columns));
    for (const int row : {1, 3, 9, terminal.rows()})
        EXPECT_EQ(terminal.row_colours(row), colour_cells(columns, "--")) << "row " << row;
}

TEST(ScreenCalls, CellsShowTheirColoursAndTheEndLeavesTheDefaultOnes)
{
    vterm_session session(screen_calls_path());
    ASSERT_TRUE(picture_painted(session)) << session.dump();
    expect_picture_colours(session);
    // Enter: the next keys are shown in 1Eh, the rest of their row cleared in
    // it; Backspace: in 07h again.
    ASSERT_TRUE(key_shows_as(session, "\r", "D"));
    ASSERT_TRUE(key_shows_as(session, "y", "79"));
    EXPECT_EQ(session.row_colours(11), colour_cells(80, "1E"));
    ASSERT_TRUE(key_shows_as(session, "\x7f", "8"));
    ASSERT_TRUE(key_shows_as(session, "n", "6E"));
    EXPECT_EQ(session.row_colours(11), colour_cells(80, "--"));
    session.send_keys("q");
    EXPECT_EQ(session.wait_for_exit(), exited_with(0));
    // What the terminal writes next is in its default colours.
    session.disturb_display("\x1b[20;1HZ");
    EXPECT_EQ(session.row_colours(20), colour_cells(80, "--"));
    EXPECT_EQ(session.row_text(20), "Z");
}

TEST(ScreenCalls, RepaintAfterAResizeRestoresTheColours)
{
    vterm_session session(screen_calls_path());
    ASSERT_TRUE(picture_painted(session)) << session.dump();
    ASSERT_TRUE(key_shows_as(session, "\r", "D"));
    ASSERT_TRUE(key_shows_as(session, "y", "79"));

    // Cut to 60 columns and 20 rows: each row keeps its colours.
    session.resize(60, 20);
    ASSERT_TRUE(session.wait_until([&] { return session.row_colours(7) == cleared_row(60); }))
        << session.dump();
    EXPECT_EQ(session.row_colours(5), colour_row(60));
    EXPECT_EQ(session.row_colours(11), colour_cells(60, "1E"));
    EXPECT_EQ(session.row_text(11), "key 79");

    // Grown to 100 x 30 while 1Eh is the attribute: the cells that come in
    // with the new width and the new rows are blanks in it.
    session.resize(100, 30);
    ASSERT_TRUE(session.wait_until([&] {
        return session.row_colours(7) == cleared_row(60) + colour_cells(40, "1E");
    })) << session.dump();
    EXPECT_EQ(session.row_colours(5), colour_row(60) + colour_cells(40, "1E"));
    EXPECT_EQ(session.row_colours(11), colour_cells(100, "1E"));
    EXPECT_EQ(session.row_colours(30), colour_cells(100, "1E"));
    EXPECT_EQ(session.row_text(5), "yellow white red black grey blink");

    // The next key goes on in the attribute it was in.
    ASSERT_TRUE(key_shows_as(session, "z", "7A"));
    EXPECT_EQ(session.row_colours(11), colour_cells(100, "1E"));
    session.send_keys("q");
    EXPECT_EQ(session.wait_for_exit(), exited_with(0));
}

TEST(ScreenCalls, RepaintAfterAStopAndContinueRestoresTheColours)
{
    session_options options;
    options.under_job_control = true;
    vterm_session session(screen_calls_path(), options);
    ASSERT_TRUE(picture_painted(session)) << session.dump();
    session.send_signal(SIGTSTP);
    ASSERT_TRUE(session.wait_until([&] { return session.job_stopped_and_terminal_taken_back(); }));
    // The shell writes in its colours meanwhile.
    session.disturb_display("\x1b[H\x1b[44;33m\x1b[2Jthe shell's own output");
    session.bring_job_to_foreground();
    ASSERT_TRUE(session.wait_until([&] { return session.row_text(1).starts_with("B "); }))
        << session.dump();
    ASSERT_TRUE(picture_painted(session)) << session.dump();
    expect_picture_colours(session);
    session.send_keys("q");
    EXPECT_EQ(session.wait_for_exit(), exited_with(0));
}

// A stop, or a signal that ends the program, while the terminal writes in
// the program's colours: what the shell writes next is in the default ones.
// 32 is one of the signals the C library keeps, caught by the kernel's own
// action.
TEST(ScreenCalls, AStopOrAnEndBySignalInColoursLeavesTheDefaultOnes)
{
    for (const int signal : {SIGTSTP, SIGUSR1, SIGSEGV, 32}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        session_options options;
        options.under_job_control = signal == SIGTSTP;
        vterm_session session(screen_calls_path(), options);
        ASSERT_TRUE(picture_painted(session)) << session.dump();
        // After Enter the program writes in 1Eh: the terminal writes in it
        // once the next key is shown.
        ASSERT_TRUE(key_shows_as(session, "\r", "D"));
        ASSERT_TRUE(key_shows_as(session, "y", "79"));
        ASSERT_EQ(session.row_colours(11), colour_cells(80, "1E"));
        session.send_signal(signal);
        if (signal == SIGTSTP) {
            ASSERT_TRUE(
                session.wait_until([&] { return session.job_stopped_and_terminal_taken_back(); }));
            // What the program wrote just before it stopped can reach the
            // terminal a moment after the stop is seen.
            ASSERT_TRUE(session.wait_until([&] { return session.received().ends_with("\x1b[0m"); }))
                << session.dump();
        } else {
            EXPECT_EQ(session.wait_for_exit(), killed_by(signal));
        }
        session.disturb_display("\x1b[20;1HZ");
        EXPECT_EQ(session.row_colours(20), colour_cells(80, "--"));
        EXPECT_EQ(session.row_text(20), "Z");
        if (signal != SIGTSTP)
            continue;
        // Continued, the program shows its colours again and goes on.
        session.bring_job_to_foreground();
        ASSERT_TRUE(picture_painted(session)) << session.dump();
        expect_picture_colours(session);
        session.send_keys("q");
        EXPECT_EQ(session.wait_for_exit(), exited_with(0));
    }
}

TEST(ScreenCalls, CtrlBreakDuringWaitForKeyEndsWith255)
{
    vterm_session session(screen_calls_path());
    ASSERT_TRUE(picture_painted(session)) << session.dump();
    session.send_keys("\x1c");
    EXPECT_EQ(session.wait_for_exit(), exited_with(255));
    EXPECT_EQ(session.row_text(9), "at 4 9^C");
    EXPECT_TRUE(same_terminal_settings(session.settings_now(), session.settings_before()));

    // After Enter the attribute is 1Eh: the ^C is in it, and the end leaves
    // the default colours.
    vterm_session coloured(screen_calls_path());
    ASSERT_TRUE(picture_painted(coloured)) << coloured.dump();
    ASSERT_TRUE(key_shows_as(coloured, "\r", "D"));
    coloured.send_keys("\x1c");
    EXPECT_EQ(coloured.wait_for_exit(), exited_with(255));
    EXPECT_EQ(coloured.row_text(11), "key D^C");
    EXPECT_EQ(coloured.row_colours(11),
              colour_cells(5, "--") + colour_cells(2, "1E") + colour_cells(73, "--"));
    coloured.disturb_display("Z");
    EXPECT_EQ(coloured.row_colours(12), colour_cells(80, "--"));
}

}  // namespace
}  // namespace screen_test
