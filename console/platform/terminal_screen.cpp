// The terminal layer of the screen unit: the controlling terminal as keyboard
// and display. Its raw mode and the signals that stop, continue, resize or
// end the program are beside it, in screen_signals.cpp.
#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "console/break_flag.h"
#include "console/frame.h"
#include "console/platform/posix.h"
#include "console/screen.h"

namespace console {
namespace platform {
namespace {

// The lowest descriptor that is none of standard input, output and error.
constexpr int first_private_descriptor = STDERR_FILENO + 1;

// A terminal that can't tell its size is taken for this size.
constexpr screen_size fallback_size = {80, 25};

// Opens the controlling terminal on a descriptor above the standard ones, so
// that it never stands in for a closed standard descriptor. -1 when there is
// none. The descriptor is non-blocking: its open file description is ours
// alone, and every wait on it is the guarded wait, which a break ends at
// once.
int open_controlling_terminal()
{
    int opened = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (opened >= 0 && opened < first_private_descriptor) {
        const int moved = fcntl(opened, F_DUPFD_CLOEXEC, first_private_descriptor);
        close(opened);
        opened = moved;
    }
    return opened;
}

// Waits for keys in the guarded wait, so that every noted signal ends the
// wait and is acted on here, in the ordinary flow: a stop or continue at
// once, a break or a repaint by the screen unit.
int read_keys(std::uint8_t* into, int size, int timeout_ms)
{
    const int descriptor = the_console.screen_descriptor;
    const timespec limit = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    for (;;) {
        // A break first: a program that is to end takes the terminal back no
        // more (in the background, after `kill %1`, that would stop it again).
        if (break_flag != no_break)
            return keys_interrupted;
        act_on_stop_and_continue();
        if (break_flag != no_break || the_console.repaint_requested != 0)
            return keys_interrupted;
        switch (wait_until_ready(descriptor, POLLIN, timeout_ms >= 0 ? &limit : nullptr, true)) {
        case wait_result::broken:
            return keys_interrupted;
        case wait_result::interrupted:
            continue;
        case wait_result::timed_out:
            return keys_timed_out;
        case wait_result::ready:
            break;
        }
        const ssize_t count =
            the_console.system->read(descriptor, into, static_cast<std::size_t>(size));
        if (count > 0)
            return static_cast<int>(count);
        if (count < 0 && (errno == EINTR || would_block(errno)))
            continue;
        return keyboard_gone;
    }
}

// Every byte goes out; a terminal that fails takes the rest with it, as the
// screen reports no errors.
void show_on_terminal(const std::uint8_t* bytes, std::size_t length)
{
    write_descriptor(the_console.screen_descriptor, bytes, length);
}

// Keys typed while the terminal was given back (stopped, and not taken again)
// are the shell's; a background process may not flush them either.
void discard_keys()
{
    if (the_console.raw_mode != 0)
        tcflush(the_console.screen_descriptor, TCIFLUSH);
}

bool take_repaint_request()
{
    if (the_console.repaint_requested == 0)
        return false;
    the_console.repaint_requested = 0;
    return true;
}

[[noreturn]] void halt_screen_program(std::uint16_t exit_code) { halt(exit_code); }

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
    .show_bytes = show_on_terminal,
    .discard_keys = discard_keys,
    .take_repaint_request = take_repaint_request,
    .terminal_size = terminal_size,
    .stop_program = halt_screen_program,
};

}  // namespace
}  // namespace platform

void start_screen(source_place place)
{
    using namespace platform;
    const int descriptor = open_controlling_terminal();
    termios settings;
    if (descriptor < 0 || tcgetattr(descriptor, &settings) != 0)
        run_error(io_error::device_not_ready, location_of(place));
    the_console.screen_descriptor = descriptor;
    the_console.saved_terminal = settings;

    // Raw mode first, before anything is shown: where the terminal refuses it
    // (a background process group that the shell has left behind gets EIO)
    // the program stops without touching the screen.
    take_over_screen_signals();
    if (!enter_raw_mode())
        run_error(io_error::device_not_ready, location_of(place));

    const screen_size told = terminal_size();
    const screen_size size = told.columns > 0 && told.rows > 0 ? told : fallback_size;
    if (!bind_screen(terminal_device, size.columns, size.rows))
        run_error(io_error::not_enough_memory, location_of(place));
    set_break_action(break_check);
}

}  // namespace console
