// The terminal layer of the screen unit: the controlling terminal as keyboard
// and display, in raw mode while the program runs, with the signals that stop,
// continue, resize or crash the program handled so that the terminal is always
// put back.
#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "../frame.h"
#include "../platform.h"
#include "../screen.h"
#include "posix.h"

namespace console::platform {
namespace {

// Opens the controlling terminal on a descriptor of 3 or above, so that it
// never stands in for a closed standard descriptor. -1 when there is none.
int open_controlling_terminal()
{
    const int opened = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (opened < 0 || opened >= 3)
        return opened;
    const int moved = fcntl(opened, F_DUPFD_CLOEXEC, 3);
    close(opened);
    return moved;
}

// A break from outside, or the terminal's own quit and interrupt keys where
// they still raise signals. While the line editor waits for a key, the break
// is acted on here and now: the program is at a known place, and a wait
// entered just after a check would otherwise miss it.
extern "C" void on_break_signal(int)
{
    screen_break_handler();
    if (the_console.waiting_for_key)
        break_check();
}

// Stopped from outside: the terminal is given back while the program stands
// still, and taken again and repainted when it goes on.
extern "C" void on_stop_signal(int)
{
    const int saved_errno = errno;
    restore_terminal();
    struct sigaction stopping = {};
    stopping.sa_handler = SIG_DFL;
    struct sigaction ours;
    sigaction(SIGTSTP, &stopping, &ours);
    sigset_t just_stop;
    sigemptyset(&just_stop);
    sigaddset(&just_stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &just_stop, nullptr);
    raise(SIGTSTP);
    // Going on here after SIGCONT.
    sigaction(SIGTSTP, &ours, nullptr);
    enter_raw_mode();
    the_console.repaint_requested = 1;
    errno = saved_errno;
}

extern "C" void on_continue_signal(int)
{
    const int saved_errno = errno;
    if (the_console.raw_mode == 0)
        enter_raw_mode();
    the_console.repaint_requested = 1;
    errno = saved_errno;
}

// A resize keeps the grid as it is; the display is painted anew from it.
extern "C" void on_resize_signal(int) { the_console.repaint_requested = 1; }

// A crash: the terminal is put back, then the signal does what it always does.
extern "C" void on_crash_signal(int signal)
{
    restore_terminal();
    raise(signal);
}

void install(int signal, void (*handler)(int), int flags, struct sigaction* saved)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = flags;  // no SA_RESTART: a wait for a key comes back at once
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, saved);
}

void take_over_screen_signals()
{
    // The break signals were saved by the frame; here they only change hands.
    for (std::size_t index = 0; index < break_signal_count; ++index)
        if (break_signal_caught(index))
            install(break_signals[index], on_break_signal, 0, nullptr);
    for (std::size_t index = 0; index < 8; ++index) {
        const int signal = screen_signals[index];
        struct sigaction* saved = &the_console.saved_screen_actions[index];
        if (signal == SIGTSTP)
            install(signal, on_stop_signal, 0, saved);
        else if (signal == SIGCONT)
            install(signal, on_continue_signal, 0, saved);
        else if (signal == SIGWINCH)
            install(signal, on_resize_signal, 0, saved);
        else
            install(signal, on_crash_signal, SA_RESETHAND | SA_NODEFER, saved);
    }
    the_console.screen_signals_taken_over = true;
}

int read_keys(std::uint8_t* into, int size, int timeout_ms)
{
    const int descriptor = the_console.screen_descriptor;
    if (timeout_ms >= 0) {
        pollfd watched = {descriptor, POLLIN, 0};
        const timespec limit = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
        const int ready = ppoll(&watched, 1, &limit, nullptr);
        if (ready == 0)
            return keys_timed_out;
        if (ready < 0)
            return errno == EINTR ? keys_interrupted : keyboard_gone;
    }
    // From here to the end of the read a break signal ends the program in its
    // handler, so none can slip in between this check and the wait.
    the_console.waiting_for_key = 1;
    if (the_screen.break_flag != 0 || the_console.repaint_requested != 0) {
        the_console.waiting_for_key = 0;
        return keys_interrupted;
    }
    const ssize_t count = read(descriptor, into, static_cast<std::size_t>(size));
    the_console.waiting_for_key = 0;
    if (count > 0)
        return static_cast<int>(count);
    if (count < 0 && errno == EINTR)
        return keys_interrupted;
    return keyboard_gone;
}

// Every byte goes out; a terminal that fails takes the rest with it, as the
// screen reports no errors.
void send(const std::uint8_t* bytes, std::size_t length)
{
    write_descriptor(the_console.screen_descriptor, bytes, length);
}

void discard_keys() { tcflush(the_console.screen_descriptor, TCIFLUSH); }

bool take_repaint_request()
{
    if (the_console.repaint_requested == 0)
        return false;
    the_console.repaint_requested = 0;
    return true;
}

void end_program(std::uint16_t exit_code) { halt(exit_code); }

// The terminal's size as its driver reports it; 0 x 0 when it can't tell.
screen_size terminal_size()
{
    winsize size = {};
    if (ioctl(the_console.screen_descriptor, TIOCGWINSZ, &size) != 0)
        return {0, 0};
    return {size.ws_col, size.ws_row};
}

constexpr screen_device terminal_device = {
    .read_keys = read_keys,
    .send = send,
    .discard_keys = discard_keys,
    .take_repaint_request = take_repaint_request,
    .terminal_size = terminal_size,
    .end_program = end_program,
};

}  // namespace
}  // namespace console::platform

namespace console {

void start_screen(source_place place)
{
    using namespace platform;
    const int descriptor = open_controlling_terminal();
    termios settings;
    if (descriptor < 0 || tcgetattr(descriptor, &settings) != 0)
        run_error(150 + 2, location_of(place));  // the device is not ready

    the_console.screen_descriptor = descriptor;
    the_console.saved_terminal = settings;
    // A terminal that can't tell its size is taken for 80 by 25.
    const screen_size size = terminal_size();
    const bool size_known = size.columns > 0 && size.rows > 0;
    if (!bind_screen(terminal_device, size_known ? size.columns : 80, size_known ? size.rows : 25))
        run_error(screen_memory_error, location_of(place));
    take_over_screen_signals();
    enter_raw_mode();
}

}  // namespace console
