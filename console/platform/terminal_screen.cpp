// The terminal layer of the screen unit: the controlling terminal as keyboard
// and display. Its raw mode (raw_mode.cpp) and the signals that stop,
// continue, resize or end the program (screen_signals.cpp) are beside it.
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
// screen reports no errors. A program that is to end shows nothing on a
// terminal that it does not have in front: a background job killed from the
// shell leaves the shell's screen alone.
void show_on_terminal(const std::uint8_t* bytes, std::size_t length)
{
    const int descriptor = the_console.screen_descriptor;
    if (break_flag != no_break && !in_foreground(descriptor))
        return;
    write_descriptor(descriptor, bytes, length);
}

// Keys typed while the terminal was given back (stopped, and not taken again)
// are the shell's; a background process may not flush them either.
void discard_keys()
{
    if (in_raw_mode())
        tcflush(the_console.screen_descriptor, TCIFLUSH);
}

bool take_repaint_request()
{
    if (the_console.repaint_requested == 0)
        return false;
    the_console.repaint_requested = 0;
    return true;
}

[[noreturn]] void end_screen_program(std::uint16_t exit_code) { halt(exit_code); }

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
    .end_program = end_screen_program,
};

}  // namespace
}  // namespace platform

void start_screen(source_place place)
{
    using namespace platform;
    the_console.screen_descriptor = open_controlling_terminal();
    if (the_console.screen_descriptor < 0 || !save_terminal_settings())
        run_error(io_error::device_not_ready, location_of(place));

    // Raw mode first, before anything is shown. A break that came before or
    // while it was taken (a background job stopped by SIGTTOU, then killed)
    // ends the program with nothing shown; where the terminal refuses raw
    // mode (a background process group that the shell has left behind gets
    // EIO) or does not take it (a locked line mode), the program stops with
    // run-time error 152 without touching the screen.
    take_over_screen_signals();
    if (!enter_raw_mode()) {
        if (break_flag != no_break)
            break_handler();
        run_error(io_error::device_not_ready, location_of(place));
    }

    const screen_size told = terminal_size();
    const screen_size size = told.columns > 0 && told.rows > 0 ? told : fallback_size;
    if (!bind_screen(terminal_device, size.columns, size.rows))
        run_error(io_error::not_enough_memory, location_of(place));
    set_break_action(break_check);
}

}  // namespace console
