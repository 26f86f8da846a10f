// Signals, the run-time error message and the end of the process.
#include <termios.h>
#include <unistd.h>

#include "../platform.h"
#include "posix.h"

namespace console::platform {
namespace {

constexpr int ignored_signals[] = {SIGPIPE, SIGXFSZ};

extern "C" void note_break_signal(int) { the_console.break_signal_arrived = 1; }

ssize_t system_read(int descriptor, void* into, std::size_t size)
{
    return ::read(descriptor, into, size);
}

ssize_t system_write(int descriptor, const void* from, std::size_t size)
{
    return ::write(descriptor, from, size);
}

}  // namespace

const system_calls real_system_calls = {system_read, system_write, ::ppoll, ::sigprocmask};

posix_console the_console;

sigset_t break_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : break_signals)
        sigaddset(&set, signal);
    return set;
}

bool break_signal_caught(std::size_t index)
{
    return break_signals[index] == SIGTERM ||
           the_console.saved_actions[index].sa_handler != SIG_IGN;
}

void take_over_signals()
{
    struct sigaction catching = {};
    catching.sa_handler = note_break_signal;
    catching.sa_flags = 0;  // no SA_RESTART: a blocked read or write comes back at once
    sigfillset(&catching.sa_mask);
    for (std::size_t index = 0; index < break_signal_count; ++index) {
        sigaction(break_signals[index], &catching, &the_console.saved_actions[index]);
        if (!break_signal_caught(index))
            sigaction(break_signals[index], &the_console.saved_actions[index], nullptr);
    }
    struct sigaction ignoring = {};
    ignoring.sa_handler = SIG_IGN;
    for (std::size_t index = 0; index < 2; ++index)
        sigaction(ignored_signals[index], &ignoring,
                  &the_console.saved_actions[break_signal_count + index]);
    the_console.signals_taken_over = true;
}

void give_back_signals()
{
    if (!the_console.signals_taken_over)
        return;
    for (std::size_t index = 0; index < break_signal_count; ++index)
        sigaction(break_signals[index], &the_console.saved_actions[index], nullptr);
    for (std::size_t index = 0; index < 2; ++index)
        sigaction(ignored_signals[index], &the_console.saved_actions[break_signal_count + index],
                  nullptr);
    the_console.signals_taken_over = false;
    if (the_console.screen_signals_taken_over) {
        for (std::size_t index = 0; index < 8; ++index)
            sigaction(screen_signals[index], &the_console.saved_screen_actions[index], nullptr);
        the_console.screen_signals_taken_over = false;
    }
}

void restore_terminal()
{
    if (the_console.raw_mode == 0)
        return;
    the_console.raw_mode = 0;
    tcsetattr(the_console.screen_descriptor, TCSANOW, &the_console.saved_terminal);
}

void enter_raw_mode()
{
    termios raw = the_console.saved_terminal;
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW, not TCSAFLUSH: keys typed ahead stay for the line editor.
    if (tcsetattr(the_console.screen_descriptor, TCSANOW, &raw) == 0)
        the_console.raw_mode = 1;
}

bool break_requested() { return the_console.break_signal_arrived != 0; }

void write_message(const char* bytes, std::size_t length)
{
    // Where it cannot be written there is nowhere left to say so.
    write_descriptor(1, reinterpret_cast<const std::uint8_t*>(bytes), length);
}

void end_process(std::uint16_t exit_code) { _exit(exit_code & 0xFF); }

}  // namespace console::platform
