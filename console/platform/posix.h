// The POSIX layer beneath the console: the system calls it makes (behind a
// table that tests replace), its one state object, and the helpers shared by
// the standard driver and the process code.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>

#include "../terminal_codec.h"
#include "../text_stream.h"

namespace console::platform {

// The system calls that can block, fail or come back short. Tests swap in a
// fake table to show EINTR, short writes and failures.
struct system_calls {
    ssize_t (*read)(int descriptor, void* into, std::size_t size);
    ssize_t (*write)(int descriptor, const void* from, std::size_t size);
    int (*ppoll)(pollfd* descriptors, nfds_t count, const timespec* timeout, const sigset_t* mask);
    int (*sigprocmask)(int how, const sigset_t* set, sigset_t* old);
};

extern const system_calls real_system_calls;

// Bytes typed at a terminal, converted but not yet handed to the stream.
struct terminal_input {
    utf8_decoder decoder;
    std::uint8_t converted[stream_buffer_size * input_bytes_per_byte + 1];
    std::uint16_t converted_count;
    std::uint16_t handed_on;
};

// Everything the POSIX layer keeps for one run.
struct posix_console {
    const system_calls* system = &real_system_calls;
    volatile sig_atomic_t break_signal_arrived = 0;
    bool signals_taken_over = false;
    struct sigaction saved_actions[6];
    terminal_input terminal{};

    // The screen unit's terminal, once start_screen has taken it.
    int screen_descriptor = -1;
    termios saved_terminal{};
    volatile sig_atomic_t raw_mode = 0;
    volatile sig_atomic_t waiting_for_key = 0;
    volatile sig_atomic_t repaint_requested = 0;
    bool screen_signals_taken_over = false;
    struct sigaction saved_screen_actions[8];
};

extern posix_console the_console;

// The signals that end the program as a break, in the order of the first
// four saved_actions.
inline constexpr std::size_t break_signal_count = 4;
inline constexpr int break_signals[break_signal_count] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// The same as a set.
sigset_t break_signal_set();

// Whether break signal `index` is caught, after take_over_signals: one that
// whoever started us ignores (a background job, nohup) stays ignored; SIGTERM
// is always honoured.
bool break_signal_caught(std::size_t index);

// The run-time error number for a failed read or write.
std::uint16_t error_number_for(int error, bool writing);

// Writes every byte, continuing after a partial write and waiting for a
// descriptor left non-blocking. A break ends it. Returns 0 or the error number.
std::uint16_t write_descriptor(int descriptor, const std::uint8_t* bytes, std::size_t length);

// Waits until the descriptor is ready for `events`, with the break signals
// let through only inside the wait, so none is missed between the check and
// the wait. Returns 0, or io_error::break_requested.
std::uint16_t wait_until_ready(int descriptor, short events);

// The standard drivers, one per kind of descriptor.
extern const stream_driver file_input_driver;      // a regular file: reads never wait
extern const stream_driver stream_input_driver;    // a pipe, socket or device
extern const stream_driver terminal_input_driver;  // a terminal: UTF-8 typed lines
extern const stream_driver disk_file_output_driver;
extern const stream_driver device_output_driver;
extern const stream_driver terminal_output_driver;

}  // namespace console::platform

namespace console::platform {

// The signals the screen unit takes over besides the break signals: stop,
// continue, resize, and the crashes after which the terminal must be put back.
inline constexpr int screen_signals[8] = {SIGTSTP, SIGCONT, SIGWINCH, SIGSEGV,
                                          SIGBUS,  SIGABRT, SIGFPE,   SIGILL};

// Raw mode as the screen unit uses it, from the saved settings.
void enter_raw_mode();

}  // namespace console::platform
