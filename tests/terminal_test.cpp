// The programs on a pseudo-terminal: output shown as UTF-8 with control codes
// as PC glyphs, typed UTF-8 lines read as code page 866, Ctrl-C and Ctrl-D,
// and terminal settings left as they were.
#include <errno.h>
#include <signal.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/process_runner.h"

namespace program_test {
namespace {

// The texts as the terminal shows them: UTF-8.
const std::string season_prompt = "Введи любой месяц года?";
const std::string error_answer = "\r\nты ошибся, повтори попытку\r\n";
const std::string greeting_prompt = "Введи своё имя?";

launch_options on_terminal(terminal_mode mode = terminal_mode::quiet)
{
    launch_options options;
    options.input = input_kind::terminal;
    options.output = output_kind::terminal;
    options.terminal = mode;
    return options;
}

void expect_settings_kept(const running_program& program, const char* when)
{
    EXPECT_TRUE(
        same_terminal_settings(program.terminal_settings(), program.initial_terminal_settings()))
        << "the terminal's settings changed " << when;
}

// `text` `times` times, between `before` and `after`.
std::string repeated(const char* text, std::size_t times, const char* before, const char* after)
{
    std::string result = before;
    for (std::size_t index = 0; index < times; ++index)
        result.append(text);
    return result.append(after);
}

struct typed_case {
    std::string program;
    std::string prompt;
    std::string typed;   // one line, typed once the prompt is shown
    std::string answer;  // what follows the prompt
};

TEST(OnATerminal, TypedLinesAreAnsweredAndTheClosingLineEndsTheProgram)
{
    const typed_case cases[] = {
        {"season", season_prompt, "май\n", "весна\r\n"},
        {"season", season_prompt, "декабрь\n", "зима\r\n"},
        {"season", season_prompt, "Май\n", error_answer},
        {"season", season_prompt, "\n", error_answer},
        {"season_bare", season_prompt, "ноябрь\n", "осень"},
        {"greeting", greeting_prompt, "Вася\n", "Привет,Вася!\r\n"},
        {"greeting", greeting_prompt, "Ёлка и ёж №5\n", "Привет,Ёлка и ёж №5!\r\n"},
        {"greeting", greeting_prompt, "  \n", "Привет,  !\r\n"},
        // A character that code page 866 lacks is read as '?'.
        {"greeting", greeting_prompt, "€uro\n", "Привет,?uro!\r\n"},
        // So is the glyph of a control code: typed text never ends the input
        // (→, Ctrl-Z) or the line (♪, CR; ◙, LF), nor rings (•) or erases (⌂).
        {"greeting", greeting_prompt, "Вася→Петя\n", "Привет,Вася?Петя!\r\n"},
        {"greeting", greeting_prompt, "a♪b◙c•⌂z\n", "Привет,a?b?c??z!\r\n"},
        // 301 characters, 601 bytes of UTF-8 read in pieces: the first 255
        // characters are the name.
        {"greeting", greeting_prompt, repeated("я", 300, "x", "\n"),
         repeated("я", 254, "Привет,x", "!\r\n")},
        {"weekday", "S=", "7\n", "SANDAY\r\n"},
        {"summer_month", "n=", "3\n", "awgust\r\n"},
    };
    for (const typed_case& typed : cases) {
        SCOPED_TRACE(typed.program + " given \"" + typed.typed + "\"");
        running_program program(typed.program, "", on_terminal());
        expect_settings_kept(program, "at the start");
        ASSERT_TRUE(program.wait_for_output(typed.prompt));
        ASSERT_TRUE(program.wait_until_waiting_for_input());
        expect_settings_kept(program, "while waiting for the line");

        program.give_input(typed.typed);
        EXPECT_TRUE(program.wait_for_output(typed.prompt + typed.answer));
        EXPECT_TRUE(program.wait_until_waiting_for_input()) << "ended before the closing line";
        expect_settings_kept(program, "while waiting for the closing line");

        program.give_input("\n");
        EXPECT_TRUE(program.wait_for_exit());
        const run_result result = program.finish();
        ASSERT_FALSE(timed_out(result.end)) << "hangs";
        EXPECT_EQ(result.output, typed.prompt + typed.answer);
        EXPECT_EQ(result.end, exited_with(0));
        expect_settings_kept(program, "by the run");
    }
}

TEST(OnATerminal, WithEchoTheDialogueIsTheSame)
{
    running_program program("season", "", on_terminal(terminal_mode::standard));
    ASSERT_TRUE(program.wait_for_output(season_prompt));
    ASSERT_TRUE(program.wait_until_waiting_for_input());
    program.give_input("июль\n");
    EXPECT_TRUE(program.wait_for_output("лето\r"));
    EXPECT_TRUE(program.wait_until_waiting_for_input());
    program.give_input("\n");
    EXPECT_TRUE(program.wait_for_exit());
    const run_result result = program.finish();
    EXPECT_EQ(result.output.rfind(season_prompt, 0), 0u) << testing::PrintToString(result.output);
    EXPECT_EQ(result.output.find("ты ошибся"), std::string::npos);
    EXPECT_EQ(result.end, exited_with(0));
    expect_settings_kept(program, "by the run");
}

// A break ends the line on a terminal, so that the shell's prompt is not
// glued to what was typed; pipes and files get nothing extra (fault tests).
TEST(OnATerminal, BreakWhileWaitingEndsTheLineAndEndsWith255)
{
    // How the break comes: a key the terminal turns into a signal, or a
    // signal from outside.
    struct break_way {
        const char* key;
        int signal;
    };
    const break_way ways[] = {{"\x03", 0},        {"\x1c", 0},       {nullptr, SIGINT},
                              {nullptr, SIGTERM}, {nullptr, SIGHUP}, {nullptr, SIGQUIT}};
    const typed_case cases[] = {
        {"season", season_prompt, "", ""},
        {"season", season_prompt, "май\n", "весна\r\n"},  // in the closing wait
        {"greeting", greeting_prompt, "", ""},
        {"sign_choice", "a=", "5\n", "b="},
    };
    for (const typed_case& typed : cases) {
        for (const break_way& way : ways) {
            SCOPED_TRACE(typed.program + " given \"" + typed.typed + "\", then " +
                         (way.key != nullptr ? testing::PrintToString(way.key)
                                             : std::string(strsignal(way.signal))));
            running_program program(typed.program, "", on_terminal());
            ASSERT_TRUE(program.wait_for_output(typed.prompt));
            if (!typed.typed.empty()) {
                program.give_input(typed.typed);
                ASSERT_TRUE(program.wait_for_output(typed.prompt + typed.answer));
            }
            ASSERT_TRUE(program.wait_until_waiting_for_input());
            if (way.key != nullptr)
                program.give_input(way.key);
            else
                program.send_signal(way.signal);
            EXPECT_TRUE(program.wait_for_exit());
            const run_result result = program.finish();
            ASSERT_FALSE(timed_out(result.end)) << "hangs";
            EXPECT_EQ(result.output, typed.prompt + typed.answer + "\r\n");
            EXPECT_EQ(result.end, exited_with(255));
            expect_settings_kept(program, "by the run");
        }
    }
}

TEST(OnATerminal, CtrlDEndsTheInputOfTheWholeDialogue)
{
    const typed_case cases[] = {
        {"season", season_prompt, "\x04", error_answer},
        {"season_bare", season_prompt, "\x04", ""},
        // Ctrl-D after text hands the text on; a second one ends the input.
        {"season", season_prompt, "май\x04\x04", "весна\r\n"},
        {"greeting", greeting_prompt, "\x04", "Привет,!\r\n"},
        {"greeting", greeting_prompt, "Вася\x04\x04", "Привет,Вася!\r\n"},
        {"weekday", "S=", "\x04", ""},
        {"sign_choice", "a=", "\x04", "b=y=0\r\n"},
        {"sign_choice", "a=", "-2\x04\x04", "b=y=0\r\n"},
    };
    for (const typed_case& typed : cases) {
        SCOPED_TRACE(typed.program + " given " + testing::PrintToString(typed.typed));
        running_program program(typed.program, "", on_terminal());
        ASSERT_TRUE(program.wait_for_output(typed.prompt));
        ASSERT_TRUE(program.wait_until_waiting_for_input());
        program.give_input(typed.typed);
        EXPECT_TRUE(program.wait_for_exit()) << "still waiting for input after Ctrl-D";
        const run_result result = program.finish();
        ASSERT_FALSE(timed_out(result.end)) << "hangs";
        EXPECT_EQ(result.output, typed.prompt + typed.answer);
        EXPECT_EQ(result.end, exited_with(0));
        expect_settings_kept(program, "by the run");
    }
}

TEST(OnATerminal, ATokenThatIsNoNumberEndsWithTheMessageRightAfterThePrompt)
{
    for (const char* typed : {"3x\n", "x\n", "$\n"}) {
        SCOPED_TRACE(typed);
        running_program program("weekday", "", on_terminal());
        ASSERT_TRUE(program.wait_for_output("S="));
        ASSERT_TRUE(program.wait_until_waiting_for_input());
        program.give_input(typed);
        EXPECT_TRUE(program.wait_for_exit());
        const run_result result = program.finish();
        const message_check message = check_error_message(result.output, "S=", 106);
        EXPECT_TRUE(message.ok) << message.explanation
                                << "; the output: " << testing::PrintToString(result.output);
        EXPECT_EQ(result.end, exited_with(106));
        expect_settings_kept(program, "by the run");
    }
}

TEST(OnATerminal, TypedInputIsReadAsCodePage866WhateverTheOutputIs)
{
    launch_options options = on_terminal();
    options.output = output_kind::pipe;
    running_program program("season", "", options);
    ASSERT_TRUE(program.wait_for_output("Введи любой месяц года?"_cp));
    ASSERT_TRUE(program.wait_until_waiting_for_input());
    program.give_input("сентябрь\n");
    EXPECT_TRUE(program.wait_for_output("осень\r\n"_cp));
    EXPECT_TRUE(program.wait_until_waiting_for_input());
    program.give_input("\n");
    EXPECT_TRUE(program.wait_for_exit());
    const run_result result = program.finish();
    EXPECT_EQ(result.output, "Введи любой месяц года?осень\r\n"_cp);
    EXPECT_EQ(result.end, exited_with(0));
}

// greeting with its input from a file and its output on the terminal: the
// name's bytes as the terminal shows them.
TEST(OnATerminal, ControlCodesAreShownAsGlyphsSoNoEscapeSequenceArrives)
{
    struct shown_case {
        std::string what;
        std::string name;   // code page 866 bytes in the input file
        std::string shown;  // UTF-8 on the terminal
    };
    const shown_case cases[] = {
        {"ESC [2J", "\x1b[2J", "←[2J"},
        {"an OSC title sequence", "\x1b]0;x\x07", "←]0;x\x07"},
        {"the control codes shown as glyphs",
         std::string("\x00\x01\x02\x03\x04\x05\x06\x0b\x0c\x0e\x0f", 11) +
             "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1b\x1c\x1d\x1e\x1f\x7f",
         " ☺☻♥♦♣♠♂♀♫☼►◄↕‼¶§▬↨↑↓←∟↔▲▼⌂"},
        {"BEL, BS, Tab and LF keep their effect",
         "a\x07"
         "b\x08"
         "c\td\ne",
         "a\x07"
         "b\x08"
         "c\td\ne"},
        {"code page 866 letters and signs", "\x80\x9f\xa0\xaf\xe0\xef\xf0\xf1\xfc\xfd",
         "АЯапряЁё№¤"},
        {"shades and box drawing", "\xb0\xb1\xb2\xb3\xc4\xc5\xcd\xdb\xdf", "░▒▓│─┼═█▀"},
    };
    for (const shown_case& shown : cases) {
        SCOPED_TRACE(shown.what);
        launch_options options = on_terminal();
        options.input = input_kind::regular_file;
        running_program program("greeting", shown.name + "\r\n", options);
        const run_result result = program.finish();
        ASSERT_FALSE(timed_out(result.end)) << "hangs";
        EXPECT_EQ(result.output, greeting_prompt + "Привет," + shown.shown + "!\r\n");
        EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << "an ESC reached the terminal";
        EXPECT_EQ(result.end, exited_with(0));
        expect_settings_kept(program, "by the run");
    }
}

// Runs the screen program until it waits for a key in raw mode, sends it
// `signal` and checks that the signal ended it with the terminal's settings
// put back. False when kill refuses the signal with EINVAL.
bool check_signal_puts_terminal_back(const char* name, int signal)
{
    running_program program(name, "", on_terminal());
    EXPECT_TRUE(program.wait_until_waiting_for_input());
    EXPECT_FALSE(
        same_terminal_settings(program.terminal_settings(), program.initial_terminal_settings()))
        << "waits for a key without the terminal in raw mode";
    if (!program.send_signal(signal)) {
        EXPECT_EQ(errno, EINVAL) << strerror(errno);
        return false;
    }
    EXPECT_TRUE(program.wait_for_exit());
    EXPECT_EQ(program.finish().end, killed_by(signal));
    expect_settings_kept(program, "by the signal");
    return true;
}

constexpr const char* screen_programs[] = {"season_screen", "array_sum"};

TEST(ScreenOnATerminal, SignalsAboveTheClassicOnesEndTheProgramWithTheTerminalPutBack)
{
    // 32 and 33 are the ones the C library keeps for itself (with musl,
    // sigaction refuses them), 34 the first it leaves to programs.
    for (const char* name : screen_programs) {
        for (const int signal : {32, 33, 34}) {
            SCOPED_TRACE(std::string(name) + ", signal " + std::to_string(signal));
            EXPECT_TRUE(check_signal_puts_terminal_back(name, signal)) << "kill refused it";
        }
    }
}

TEST(ScreenOnATerminal, SignalsAboveTheClassicOnesInheritedAsIgnoredStayIgnored)
{
    for (const int signal : {32, 33, 34}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        launch_options options = on_terminal();
        options.ignored_signals = {signal};
        running_program program("season_screen", "", options);
        ASSERT_TRUE(program.wait_until_waiting_for_input());
        ASSERT_EQ(program.output().find('q'), std::string::npos);
        ASSERT_TRUE(program.send_signal(signal)) << strerror(errno);
        // Still there: the key typed after the signal is echoed.
        program.give_input("q");
        EXPECT_TRUE(program.wait_for_output("q")) << "ended by the ignored signal";
        program.send_signal(SIGTERM);
        EXPECT_TRUE(program.wait_for_exit());
        EXPECT_EQ(program.finish().end, exited_with(255));
        expect_settings_kept(program, "by the run");
    }
}

TEST(ScreenOnATerminal, TheLastSignalEndsTheProgramWithTheTerminalPutBack)
{
    for (const char* name : screen_programs) {
        SCOPED_TRACE(name);
        if (!check_signal_puts_terminal_back(name, SIGRTMAX))
            GTEST_SKIP() << "kill answers EINVAL for signal " << SIGRTMAX
                         << " (qemu-user cannot send the last real-time signals)";
    }
}

}  // namespace
}  // namespace program_test
