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
    note_break(signal == SIGTERM || signal == SIGHUP ? termination_break : interrupt_break);
}

bool catch_signal(int signal, void (*handler)(int), int flags, bool even_when_ignored)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigfillset(&action.sa_mask);
    // Not the signal itself: without SA_NODEFER the kernel blocks it anyway,
    // and with it a handler that raises its own signal must not wait.
    sigdelset(&action.sa_mask, signal);
    struct sigaction inherited;
    if (sigaction(signal, &action, &inherited) != 0)
        return false;
    if (inherited.sa_handler == SIG_IGN && !even_when_ignored) {
        sigaction(signal, &inherited, nullptr);
        return false;
    }
    return true;
}

bool in_foreground(int descriptor) { return tcgetpgrp(descriptor) == getpgrp(); }

void take_over_signals()
{
    sigemptyset(&the_console.noted_signals);
    // SIGTERM is honoured even when it was inherited as ignored.
    for (const int signal : break_signals)
        if (catch_signal(signal, note_break_signal, 0, signal == SIGTERM))
            sigaddset(&the_console.noted_signals, signal);
    struct sigaction ignoring = {};
    ignoring.sa_handler = SIG_IGN;
    for (const int signal : ignored_signals)
        sigaction(signal, &ignoring, nullptr);
}

void end_line_after_break()
{
    // Only for a program in the terminal's foreground: a background job
    // killed from the shell adds nothing to the shell's screen.
    if (!the_console.output_is_terminal || !in_foreground(STDOUT_FILENO))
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
