// Signals from outside: a storm of breaks at a standard program, a break at
// a program blocked writing, break signals inherited as ignored, and a
// screen program started in a process group that its shell has left behind.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/process_runner.h"

namespace program_test {
namespace {

TEST(BreakStorms, AStormOfSigintAtAWaitingProgramEndsItWith255EveryTime)
{
    // The ending puts back no default action, so a break signal that comes
    // during it still only takes note.
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        running_program program("weekday");
        ASSERT_TRUE(program.wait_for_output("S="));
        ASSERT_TRUE(program.wait_until_waiting_for_input());
        for (int round = 0; round < 300; ++round)
            program.send_signal(SIGINT);
        EXPECT_TRUE(program.wait_for_exit());
        const run_result result = program.finish();
        EXPECT_EQ(result.end, exited_with(255));
        EXPECT_EQ(result.output, "S=");
    }
}

TEST(BreakSignals, EndAProgramBlockedWritingIntoAFullPipe)
{
    // The break signals are caught without SA_RESTART: the blocked write
    // comes back at once instead of going on waiting for room.
    for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        launch_options options;
        options.output = output_kind::full_pipe;
        running_program program("season", "май\r\n\r\n"_cp, options);
        ASSERT_TRUE(program.wait_until_blocked_writing());
        program.send_signal(signal);
        EXPECT_TRUE(program.wait_for_exit());
        EXPECT_EQ(program.finish().end, exited_with(255));
    }
}

TEST(InheritedSignals, BreakSignalsInheritedAsIgnoredStayIgnoredButSigtermIsHonoured)
{
    launch_options options;
    options.ignored_signals = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};
    {
        SCOPED_TRACE("SIGINT, SIGQUIT and SIGHUP, then the answer");
        running_program program("weekday", "", options);
        ASSERT_TRUE(program.wait_for_output("S="));
        ASSERT_TRUE(program.wait_until_waiting_for_input());
        for (const int signal : {SIGINT, SIGQUIT, SIGHUP})
            program.send_signal(signal);
        program.give_input("3\r\n\r\n");
        const run_result result = program.finish();
        EXPECT_EQ(result.end, exited_with(0));
        EXPECT_EQ(result.output, "S=WEDNESDAY\r\n");
    }
    {
        SCOPED_TRACE("SIGTERM");
        running_program program("weekday", "", options);
        ASSERT_TRUE(program.wait_until_waiting_for_input());
        program.send_signal(SIGTERM);
        EXPECT_TRUE(program.wait_for_exit());
        EXPECT_EQ(program.finish().end, exited_with(255));
    }
}

// Reads what a descriptor holds until it ends or `deadline` passes.
std::string read_until_end(int descriptor, std::chrono::steady_clock::time_point deadline)
{
    std::string bytes;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd watched = {descriptor, POLLIN, 0};
        if (poll(&watched, 1, 20) <= 0)
            continue;
        char chunk[256];
        const ssize_t got = read(descriptor, chunk, sizeof chunk);
        if (got <= 0 && !(got < 0 && errno == EINTR))
            break;
        if (got > 0)
            bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

// The screen program in a background process group of a session that has a
// terminal, whose parent has gone: an orphaned group, which the kernel lets
// neither stop nor change the terminal's settings.
struct orphaned_run {
    std::string output;    // what standard output (a pipe) got
    std::string terminal;  // what arrived on the terminal
    bool settings_kept = false;
    process_end end;
};

orphaned_run run_in_orphaned_group(const std::string& program)
{
    orphaned_run run;
    // Orphans come to this process, which is in another session, so their
    // group stays orphaned and this process can wait for them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    int master = -1;
    int slave = -1;
    termios before{};
    int output[2];
    int job_pid[2];
    int leader_hold[2];
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || pipe(output) != 0 ||
        pipe(job_pid) != 0 || pipe(leader_hold) != 0) {
        ADD_FAILURE() << "openpty or pipe: " << strerror(errno);
        return run;
    }
    tcgetattr(master, &before);
    std::vector<std::string> command = test_support::program_command(program_path(program));
    const std::vector<char*> argv = test_support::command_argv(command);
    const pid_t leader = fork();
    if (leader == 0) {
        test_support::reset_signals_for_child();
        close(leader_hold[1]);
        close(output[0]);
        close(job_pid[0]);
        close(master);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        int gone[2];
        if (pipe(gone) != 0)
            _exit(120);
        const pid_t middle = fork();
        if (middle == 0) {
            const pid_t job = fork();
            if (job == 0) {
                setpgid(0, 0);
                close(gone[1]);
                // Waits until the middle process has gone: the group is
                // orphaned from then on.
                char byte;
                while (read(gone[0], &byte, 1) < 0 && errno == EINTR) {
                }
                dup2(slave, 0);
                dup2(output[1], 1);
                close(output[1]);
                execvp(argv[0], argv.data());
                _exit(127);
            }
            close(output[1]);
            ssize_t written = write(job_pid[1], &job, sizeof job);
            (void)written;
            _exit(0);
        }
        close(gone[0]);
        close(gone[1]);
        close(output[1]);
        close(job_pid[1]);
        int status;
        waitpid(middle, &status, 0);
        // The session keeps its terminal while the test looks.
        char byte;
        while (read(leader_hold[0], &byte, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    close(output[1]);
    close(job_pid[1]);
    close(leader_hold[0]);
    close(slave);
    pid_t job = -1;
    if (read(job_pid[0], &job, sizeof job) != sizeof job) {
        ADD_FAILURE() << "no job started";
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        run.output = read_until_end(output[0], deadline);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            const pid_t done = waitpid(job, &status, WNOHANG);
            if (done == job) {
                run.end = test_support::end_of(status);
                break;
            }
            if (done < 0 && errno != EINTR)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (timed_out(run.end))
            kill(job, SIGKILL);
    }
    fcntl(master, F_SETFL, O_NONBLOCK);
    test_support::read_available(master, run.terminal);
    termios after{};
    tcgetattr(master, &after);
    run.settings_kept = same_terminal_settings(before, after);
    close(leader_hold[1]);
    int status;
    waitpid(leader, &status, 0);
    // The middle process came here when the leader ended.
    while (waitpid(-1, &status, WNOHANG) > 0) {
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    close(master);
    close(output[0]);
    close(job_pid[0]);
    return run;
}

TEST(ScreenProgramStart, InAnOrphanedBackgroundGroupStopsWith152BeforeTouchingTheScreen)
{
    // qemu-user refuses to make a process a subreaper (EINVAL); without it
    // the orphaned job cannot be waited for.
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        ASSERT_EQ(errno, EINVAL) << strerror(errno);
        GTEST_SKIP() << "prctl(PR_SET_CHILD_SUBREAPER) answers EINVAL (as under qemu-user): "
                        "an orphaned job cannot be waited for";
    }
    const std::regex error_152(R"(Runtime error 152 at 0000:[0-9A-F]{4}\.\r\n)");
    for (const char* program : {"season_screen", "array_sum"}) {
        SCOPED_TRACE(program);
        const orphaned_run run = run_in_orphaned_group(program);
        EXPECT_EQ(run.end, exited_with(152));
        EXPECT_TRUE(std::regex_match(run.output, error_152))
            << "standard output got: " << testing::PrintToString(run.output);
        EXPECT_EQ(run.terminal, "") << "the screen was touched";
        EXPECT_TRUE(run.settings_kept);
    }
}

}  // namespace
}  // namespace program_test
