// The screen programs and signals on a pseudo-terminal read back through
// libvterm: every signal that would end them puts the terminal back first;
// SIGTERM and SIGHUP end without "^C"; a break ends them at once even while
// the terminal holds their output back or when the break signals were
// inherited as blocked; a break signal inherited as ignored stays ignored;
// a stop gives the terminal back and the continue takes it again; storms of
// signals during the dialogue and during the ending.
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>

#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vterm_session.h"

namespace screen_test {
namespace {

const std::string season_prompt = "Введи любой месяц года?";

testing::AssertionResult started(vterm_session& session, std::string_view prompt)
{
    if (!session.wait_for_raw_mode())
        return testing::AssertionFailure() << "the terminal never went into raw mode";
    if (!wait_for_prompt(session, prompt))
        return testing::AssertionFailure() << "no \"" << prompt << "\"\n" << session.dump();
    return testing::AssertionSuccess();
}

void expect_end(vterm_session& session, const process_end& expected)
{
    EXPECT_EQ(session.wait_for_exit(), expected);
    EXPECT_TRUE(same_terminal_settings(session.settings_now(), session.settings_before()))
        << "the terminal's settings differ from those before the start";
}

std::string name_of(int signal) { return std::to_string(signal) + " (" + strsignal(signal) + ")"; }

TEST(ScreenSignals, EverySignalThatEndsTheProgramPutsTheTerminalBackFirst)
{
    // 32 and 33 are kept by both C libraries for their threads, 34 by musl.
    const int signals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,  SIGXCPU,      SIGIO,
                           SIGPWR,  SIGSYS,  SIGTRAP, SIGSTKFLT, SIGSEGV,  SIGBUS,       SIGABRT,
                           SIGFPE,  SIGILL,  32,      33,        SIGRTMIN, SIGRTMIN + 5, SIGRTMAX};
    for (const int signal : signals) {
        for (const char* program : {"season_screen", "array_sum"}) {
            SCOPED_TRACE(std::string(program) + ", signal " + name_of(signal));
            vterm_session session(program);
            ASSERT_TRUE(
                started(session, program == std::string("array_sum") ? " N = " : season_prompt));
            session.send_signal(signal);
            expect_end(session, killed_by(signal));
        }
    }
}

TEST(ScreenSignals, SigtermAndSighupEndWith255AndWriteNoCaretC)
{
    // The cursor goes to the start of the next row, so that the shell's
    // prompt starts on a row of its own, unless it stands at the left edge
    // already.
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(name_of(signal));
        {
            SCOPED_TRACE("within a line");
            vterm_session session("season_screen");
            ASSERT_TRUE(started(session, season_prompt));
            ASSERT_TRUE(type_and_wait(session, "ма", season_prompt + "ма")) << session.dump();
            session.send_signal(signal);
            expect_end(session, exited_with(255));
            EXPECT_EQ(session.row_text(1), season_prompt + "ма") << session.dump();
            EXPECT_EQ(session.row_text(2), "") << session.dump();
            EXPECT_EQ(session.cursor(), (screen_position{2, 1}));
            EXPECT_EQ(session.received().find("^C"), std::string::npos);
        }
        {
            SCOPED_TRACE("at the left edge");
            vterm_session session("array_sum");
            ASSERT_TRUE(started(session, " N = "));
            ASSERT_TRUE(array_sum_dialogue(session, "1", {"7"})) << session.dump();
            const std::size_t shown = session.received().size();
            session.send_signal(signal);
            expect_end(session, exited_with(255));
            EXPECT_EQ(session.cursor(), (screen_position{5, 1})) << session.dump();
            EXPECT_EQ(session.received().substr(shown), "");
        }
    }
}

TEST(ScreenSignals, TheFirstBreakDecidesTheEnding)
{
    // Both signals arrive while the program stands still; the kernel hands
    // them over lowest number first, before the program looks at the flag.
    struct pair_case {
        int first;
        int second;
        bool caret_c;
    };
    const pair_case cases[] = {{SIGINT, SIGTERM, true}, {SIGHUP, SIGINT, false}};
    for (const pair_case& test_case : cases) {
        SCOPED_TRACE(name_of(test_case.first) + ", then " + name_of(test_case.second));
        vterm_session session("season_screen");
        ASSERT_TRUE(started(session, season_prompt));
        ASSERT_TRUE(type_and_wait(session, "ию", season_prompt + "ию")) << session.dump();
        session.send_signal(SIGSTOP);
        ASSERT_TRUE(session.wait_until([&] { return session.program_stopped(); }));
        session.send_signal(test_case.second);
        session.send_signal(test_case.first);
        session.send_signal(SIGCONT);
        expect_end(session, exited_with(255));
        EXPECT_EQ(session.row_text(1), season_prompt + "ию" + (test_case.caret_c ? "^C" : ""))
            << session.dump();
    }
}

TEST(ScreenSignals, CrashSignalsInheritedAsIgnoredStillPutTheTerminalBack)
{
    // A real fault is delivered whatever the disposition; so is the
    // handler that gives the terminal back.
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
        SCOPED_TRACE(name_of(signal));
        session_options options;
        options.ignored_signals = {signal};
        vterm_session session("array_sum", options);
        ASSERT_TRUE(started(session, " N = "));
        session.send_signal(signal);
        expect_end(session, killed_by(signal));
    }
}

TEST(ScreenSignals, CtrlBreakTypedWithTheLinesEnterActsBeforeTheLineIsTaken)
{
    struct burst_case {
        const char* program;
        std::string prompt;
        std::string keys;
    };
    const burst_case cases[] = {
        {"array_sum", " N = ", "abc\r\x1c"},
        {"season_screen", season_prompt, "май\r\x1c"},
        {"season_screen", season_prompt, "ма\x1cй\r"},
    };
    for (const burst_case& test_case : cases) {
        SCOPED_TRACE(std::string(test_case.program) + ", keys " +
                     testing::PrintToString(test_case.keys));
        vterm_session session(test_case.program);
        ASSERT_TRUE(started(session, test_case.prompt));
        session.send_keys(test_case.keys);
        expect_end(session, exited_with(255));
        // The keys read with the Ctrl-Break are thrown away: no answer, no
        // run-time error.
        EXPECT_EQ(session.row_text(1), test_case.prompt + "^C") << session.dump();
        EXPECT_EQ(session.row_text(2), "") << session.dump();
        EXPECT_EQ(session.cursor(), (screen_position{2, 1}));
        EXPECT_EQ(session.received().find("Runtime error"), std::string::npos);
    }
}

TEST(ScreenSignals, BreakEndsAtOnceWhileTheTerminalHoldsTheOutputBack)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(name_of(signal));
        vterm_session session("array_sum");
        ASSERT_TRUE(started(session, " N = "));
        session.hold_output(true);
        // The echo of these keys cannot go out: the program waits to write.
        session.send_keys("12");
        ASSERT_TRUE(session.wait_until([&] { return session.keys_not_read() == 0; }));
        session.send_signal(signal);
        EXPECT_EQ(session.wait_for_exit(), exited_with(255));
        session.hold_output(false);
        EXPECT_TRUE(same_terminal_settings(session.settings_now(), session.settings_before()));
    }
}

TEST(ScreenSignals, ResizesDuringTheEndingWhileTheOutputIsHeldBackKeepNothingWaiting)
{
    // Each resize asks for a repaint, which cannot go out; the ending must
    // not wait for it.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        vterm_session session("season_screen");
        ASSERT_TRUE(started(session, season_prompt));
        session.hold_output(true);
        session.storm_in_background(SIGWINCH, 300ms);
        // The storm is under way when the break comes.
        std::this_thread::sleep_for(20ms);
        session.send_signal(SIGTERM);
        EXPECT_EQ(session.wait_for_exit(), exited_with(255));
        session.hold_output(false);
        EXPECT_TRUE(same_terminal_settings(session.settings_now(), session.settings_before()));
    }
}

TEST(ScreenSignals, AStandardProgramOnATerminalThatHoldsItsOutputBackEndsAtOnce)
{
    // Its line end after the break must not wait for the terminal either.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(name_of(signal));
        vterm_session session("greeting");
        ASSERT_TRUE(wait_for_prompt(session, "Введи своё имя?")) << session.dump();
        session.hold_output(true);
        session.send_signal(signal);
        EXPECT_EQ(session.wait_for_exit(), exited_with(255));
        session.hold_output(false);
    }
}

TEST(ScreenSignals, BreakSignalsInheritedAsBlockedStillEndTheProgram)
{
    struct blocked_case {
        int signal;
        bool caret_c;
    };
    const blocked_case cases[] = {
        {SIGINT, true}, {SIGQUIT, true}, {SIGTERM, false}, {SIGHUP, false}};
    for (const blocked_case& test_case : cases) {
        SCOPED_TRACE(name_of(test_case.signal));
        session_options options;
        options.blocked_signals = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
        vterm_session session("season_screen", options);
        ASSERT_TRUE(started(session, season_prompt));
        ASSERT_TRUE(type_and_wait(session, "ию", season_prompt + "ию")) << session.dump();
        session.send_signal(test_case.signal);
        expect_end(session, exited_with(255));
        EXPECT_EQ(session.row_text(1), season_prompt + "ию" + (test_case.caret_c ? "^C" : ""))
            << session.dump();
    }
}

TEST(ScreenSignals, BreakSignalInheritedAsIgnoredStaysIgnoredButSigtermIsHonoured)
{
    session_options options;
    options.ignored_signals = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};
    vterm_session session("season_screen", options);
    ASSERT_TRUE(started(session, season_prompt));
    for (const int signal : {SIGINT, SIGQUIT, SIGHUP})
        session.send_signal(signal);
    // Still there: the keys after the signals are echoed.
    ASSERT_TRUE(type_and_wait(session, "ма", season_prompt + "ма")) << session.dump();
    EXPECT_TRUE(session.running());
    session.send_signal(SIGTERM);
    expect_end(session, exited_with(255));
    EXPECT_EQ(session.row_text(1), season_prompt + "ма") << session.dump();
}

TEST(ScreenSignals, StopGivesTheTerminalBackAndTheContinueTakesItAgainAndRepaints)
{
    for (const char* program : {"season_screen", "array_sum"}) {
        SCOPED_TRACE(program);
        const bool sums = program == std::string("array_sum");
        const std::string prompt = sums ? " N = " : season_prompt;
        session_options options;
        options.under_job_control = true;
        vterm_session session(program, options);
        ASSERT_TRUE(started(session, prompt));
        ASSERT_TRUE(type_and_wait(session, "1", prompt + "1")) << session.dump();

        session.send_signal(SIGTSTP);
        ASSERT_TRUE(session.wait_until([&] {
            return session.job_stopped_and_terminal_taken_back();
        })) << "the program did not stop";
        EXPECT_TRUE(same_terminal_settings(session.settings_now(), session.settings_before()))
            << "the terminal is not given back while the program stands still";

        session.disturb_display("\x1b[H\x1b[2Jthe shell's own output");
        session.bring_job_to_foreground();
        ASSERT_TRUE(session.wait_for_raw_mode()) << "raw mode is not taken again";
        expect_screen_soon(session, screen_after({prompt + "1"}, 80, 25));

        // The line typed before the stop, a value when it asked for one, and
        // the closing wait.
        session.send_keys(sums ? "\r5\r\r" : "\r\r");
        expect_end(session, exited_with(0));
    }
}

TEST(ScreenSignals, SigcontWhileTheErrorMessageWaitsLeavesTheTerminalAsItWas)
{
    session_options options;
    options.output = output_target::pipe;
    options.hold_piped_output = true;
    vterm_session session("array_sum", options);
    ASSERT_TRUE(started(session, " N = "));
    session.send_keys("abc\r");
    // The terminal is given back before the message, which then waits on
    // the full pipe.
    ASSERT_TRUE(session.wait_until([&] { return !session.raw_mode_on(); }));
    for (int round = 0; round < 20; ++round)
        session.send_signal(SIGCONT);
    session.send_signal(SIGWINCH);
    session.release_piped_output();
    expect_end(session, exited_with(106));
    const std::regex message_at_end(R"(Runtime error 106 at 0000:[0-9A-F]{4}\.\r\n$)");
    EXPECT_TRUE(std::regex_search(session.piped_output(), message_at_end));
}

// A storm: many signals of one kind, sent as fast as they go.
void storm(vterm_session& session, int signal)
{
    for (int round = 0; round < 300; ++round)
        session.send_signal(signal);
}

TEST(ScreenSignals, StormsDuringTheDialogueAndDuringTheEnding)
{
    struct storm_case {
        int signal;
        bool ends_it;  // a break
    };
    const storm_case cases[] = {
        {SIGINT, true}, {SIGTERM, true}, {SIGWINCH, false}, {SIGTSTP, false}, {SIGCONT, false}};
    for (const storm_case& test_case : cases) {
        for (const bool during_ending : {false, true}) {
            SCOPED_TRACE(name_of(test_case.signal) +
                         (during_ending ? ", during the ending" : ", during the dialogue"));
            vterm_session session("array_sum");
            ASSERT_TRUE(started(session, " N = "));
            ASSERT_TRUE(array_sum_dialogue(session, "2", {"30", "-4"})) << session.dump();
            if (during_ending) {
                session.send_keys("\r");
                storm(session, test_case.signal);
                const process_end end = session.wait_for_exit();
                // The storm may come before the Enter is read.
                if (test_case.ends_it)
                    EXPECT_TRUE(end == exited_with(0) || end == exited_with(255)) << end;
                else
                    EXPECT_EQ(end, exited_with(0));
                EXPECT_TRUE(
                    same_terminal_settings(session.settings_now(), session.settings_before()));
                continue;
            }
            storm(session, test_case.signal);
            if (test_case.ends_it) {
                expect_end(session, exited_with(255));
                continue;
            }
            // Nothing changed: the closing wait goes on, on the same screen.
            // (A key typed while a stop still gives the terminal back would be
            // echoed by the terminal itself.)
            ASSERT_TRUE(session.wait_until_signals_taken()) << session.dump();
            ASSERT_TRUE(type_and_wait(session, "x", "x")) << session.dump();
            EXPECT_TRUE(session.raw_mode_on());
            EXPECT_EQ(session.row_text(5), "S= 26") << session.dump();
            session.send_keys("\r");
            expect_end(session, exited_with(0));
        }
    }
}

// The system call a process is in, as /proc tells it; -1 when it runs.
long system_call_of(pid_t process)
{
    std::ifstream call("/proc/" + std::to_string(process) + "/syscall");
    long number = -1;
    call >> number;
    return number;
}

TEST(JobControl, ABackgroundJobKilledFromTheShellEndsWith255AndTouchesNothing)
{
    // `program &`, then `kill %1` or `kill -HUP %1`: stopped by SIGTTOU when
    // it tries to take the terminal, the job is sent the signal and then
    // SIGCONT.
    for (const char* program : {"array_sum", "season_screen"}) {
        for (const int signal : {SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(program) + ", " + name_of(signal));
            session_options options;
            options.under_job_control = true;
            options.in_background = true;
            vterm_session session(program, options);
            ASSERT_TRUE(session.wait_until([&] { return session.program_stopped(); }))
                << "the background job did not stop at the terminal";
            session.kill_job(signal);
            expect_end(session, exited_with(255));
            EXPECT_EQ(session.received(), "") << "the job wrote to the terminal";
        }
    }
}

TEST(JobControl, AJobStoppedPutInTheBackgroundAndKilledAddsNothingToTheShellsScreen)
{
    // Ctrl-Z, `bg`, `kill %1`: the job is not the terminal's foreground
    // group when the SIGTERM comes; nothing of its ending reaches the screen.
    struct job_case {
        const char* program;
        std::string prompt;
        bool screen;  // a screen program stops again when it takes the terminal
    };
    const job_case cases[] = {
        {"season", "Введи любой месяц года?", false},
        {"season_screen", season_prompt, true},
        {"array_sum", " N = ", true},
    };
    for (const job_case& test_case : cases) {
        SCOPED_TRACE(test_case.program);
        session_options options;
        options.under_job_control = true;
        vterm_session session(test_case.program, options);
        ASSERT_TRUE(wait_for_prompt(session, test_case.prompt)) << session.dump();
        session.send_signal(SIGTSTP);
        ASSERT_TRUE(
            session.wait_until([&] { return session.job_stopped_and_terminal_taken_back(); }));
        const std::string before = session.received();
        session.continue_job_in_background();
        const pid_t job = session.program_process();
        if (test_case.screen) {
            ASSERT_TRUE(session.wait_until([&] {
                return session.program_stopped() && system_call_of(job) == SYS_ioctl;
            })) << "the job did not stop again when it took the terminal";
        } else {
            ASSERT_TRUE(session.wait_until([&] { return !session.program_stopped(); }));
            ASSERT_TRUE(session.wait_until_signals_taken());
        }
        session.kill_job(SIGTERM);
        EXPECT_EQ(session.wait_for_exit(), exited_with(255));
        EXPECT_EQ(session.received().substr(before.size()), "")
            << "the job wrote to the terminal after it was stopped";
    }
}

TEST(JobControl, AHangUpEndsWith255ThoughTheWritesFailBeforeItsSighupComes)
{
    // The window is closed: the shell gets the hang-up and passes it on a
    // moment later; the program meanwhile finds its terminal gone.
    struct hang_up_case {
        const char* program;
        std::string prompt;
    };
    const hang_up_case cases[] = {
        {"season", "Введи любой месяц года?"},
        {"season_screen", season_prompt},
        {"array_sum", " N = "},
    };
    for (const hang_up_case& test_case : cases) {
        SCOPED_TRACE(test_case.program);
        session_options options;
        options.under_job_control = true;
        vterm_session session(test_case.program, options);
        ASSERT_TRUE(wait_for_prompt(session, test_case.prompt)) << session.dump();
        session.hang_up();
        EXPECT_EQ(session.wait_for_exit(), exited_with(255));
    }
}

TEST(JobControl, AnEnterTypedWhileTheProgramIsStoppedEndsTheLineAfterFg)
{
    // The cooked terminal makes LF of the Enter; it came long after the CR
    // that ended the line before, so it is an Enter of its own.
    session_options options;
    options.under_job_control = true;
    vterm_session session("season_screen", options);
    ASSERT_TRUE(started(session, season_prompt));
    session.send_keys("май\r");
    expect_screen_soon(session, screen_after({season_prompt + "май", "весна", ""}, 80, 25));
    session.send_signal(SIGTSTP);
    ASSERT_TRUE(session.wait_until([&] { return session.job_stopped_and_terminal_taken_back(); }));
    session.send_keys("\r");
    ASSERT_TRUE(session.wait_until([&] { return session.keys_not_read() == 1; }));
    session.bring_job_to_foreground();
    expect_end(session, exited_with(0));
}

}  // namespace
}  // namespace screen_test
