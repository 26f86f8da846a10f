// The signals of every program, the run-time error message and the end of
// the process.
#include <unistd.h>

#include "console/break_flag.h"
#include "console/platform.h"
#include "console/platform/posix.h"

namespace console::platform {
namespace {

// A reader that has gone or a file that may grow no more is an error of the
// write, never a death by signal.
constexpr int ignored_signals[] = {SIGPIPE, SIGXFSZ};

constexpr std::uint8_t line_end[] = {carriage_return, line_feed};

}  // namespace

posix_console the_console;

extern "C" void note_break_signal(int signal)
{
    if (break_flag == no_break)
        break_flag = signal == SIGTERM || signal == SIGHUP ? termination_break : interrupt_break;
}

void take_over_signals()
{
    struct sigaction catching = {};
    catching.sa_handler = note_break_signal;
    catching.sa_flags = 0;  // no SA_RESTART: a blocked read or write comes back at once
    sigfillset(&catching.sa_mask);
    sigemptyset(&the_console.noted_signals);
    for (const int signal : break_signals) {
        struct sigaction inherited;
        sigaction(signal, &catching, &inherited);
        // One that whoever started us ignores (nohup, a background job
        // started without job control) stays ignored; SIGTERM is always
        // honoured.
        const bool caught = signal == SIGTERM || inherited.sa_handler != SIG_IGN;
        if (!caught)
            sigaction(signal, &inherited, nullptr);
        else
            sigaddset(&the_console.noted_signals, signal);
    }
    struct sigaction ignoring = {};
    ignoring.sa_handler = SIG_IGN;
    for (const int signal : ignored_signals)
        sigaction(signal, &ignoring, nullptr);
}

void restore_terminal()
{
    the_console.terminal_given_back = 1;
    leave_raw_mode();
}

void end_line_after_break()
{
    if (!the_console.output_is_terminal)
        return;
    // Only where the terminal takes it now: one whose output is held back
    // (Ctrl-S) would keep the program from ending.
    pollfd output = {STDOUT_FILENO, POLLOUT, 0};
    const timespec no_wait = {0, 0};
    if (the_console.system->ppoll(&output, 1, &no_wait, nullptr) == 1 &&
        (output.revents & POLLOUT) != 0)
        write_descriptor(STDOUT_FILENO, line_end, sizeof line_end);
}

void write_message(const char* bytes, std::size_t length)
{
    // Where it cannot be written there is nowhere left to say so.
    write_descriptor(STDOUT_FILENO, reinterpret_cast<const std::uint8_t*>(bytes), length);
}

void end_process(std::uint16_t exit_code) { _exit(exit_code & 0xFF); }

}  // namespace console::platform
