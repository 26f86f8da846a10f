// The screen's placing, colour and single-key calls on a pseudo-terminal,
// read back through libvterm: screen_calls paints a fixed picture (see its
// source) and shows every key it takes.
#include <string>

#include <gtest/gtest.h>

#include "tests/vterm_session.h"

namespace screen_test {
namespace {

std::string screen_calls_path() { return std::string(TEST_PROGRAM_DIRECTORY) + "/screen_calls"; }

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
    EXPECT_EQ(session.row_text(5), "yellow white red black grey");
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
    // No key was echoed: the picture is as it was painted.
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

TEST(ScreenCalls, CtrlBreakDuringWaitForKeyEndsWith255)
{
    vterm_session session(screen_calls_path());
    ASSERT_TRUE(picture_painted(session)) << session.dump();
    session.send_keys("\x1c");
    EXPECT_EQ(session.wait_for_exit(), exited_with(255));
    EXPECT_EQ(session.row_text(9), "at 4 9^C");
    EXPECT_TRUE(same_terminal_settings(session.settings_now(), session.settings_before()));
}

}  // namespace
}  // namespace screen_test
