// The POSIX layer beneath the console: the system calls it makes (behind a
// table that tests replace), its one state object, and what its files share:
// descriptor I/O (descriptor_io.cpp), the signals of every program
// (posix_process.cpp), the standard driver (standard_driver.cpp), and the
// terminal screen with its raw mode and signals (terminal_screen.cpp,
// raw_mode.cpp, screen_signals.cpp).
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>

#include "console/break_flag.h"
#include "console/terminal_codec.h"
#include "console/text_stream.h"

namespace console::platform {

// The system calls that can block, fail or come back short. Tests swap in a
// fake table to show EINTR, short writes, failures and typed keys.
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

// Everything the POSIX layer keeps for one run. The break itself is the
// console's break_flag.
struct posix_console {
    const system_calls* system = &real_system_calls;
    // The signals whose handlers only take note: blocked while a wait looks
    // at the flags, let through inside the wait.
    sigset_t noted_signals{};
    terminal_input terminal{};
    bool output_is_terminal = false;

    // The screen unit's terminal, once start_screen has taken it (its
    // settings are kept in raw_mode.cpp).
    int screen_descriptor = -1;
    // What the screen's noting handlers leave for the ordinary flow.
    volatile sig_atomic_t stop_requested = 0;
    volatile sig_atomic_t continue_requested = 0;
    volatile sig_atomic_t repaint_requested = 0;
};

extern posix_console the_console;

// The signals that end the program as a break.
inline constexpr std::size_t break_signal_count = 4;
inline constexpr int break_signals[break_signal_count] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// Notes a break signal in break_flag; the ordinary flow acts on it.
extern "C" void note_break_signal(int signal);

// Catches `signal` with `handler` and `flags` (never SA_RESTART: a blocked
// read, write or wait comes back at once); every other signal waits while
// the handler runs. A signal that whoever started us ignores (nohup, a
// background job started without job control) stays ignored, unless
// `even_when_ignored`. True when the signal is caught.
bool catch_signal(int signal, void (*handler)(int), int flags, bool even_when_ignored);

// True when the terminal on `descriptor` has this process's group in front:
// the keys typed are the program's, and what it writes stands where the
// person at the terminal looks.
bool in_foreground(int descriptor);

// The run-time error number for a failed read or write.
std::uint16_t error_number_for(int error, bool writing);

bool would_block(int error);

// How a guarded wait ended.
enum class wait_result {
    ready,        // the descriptor is ready, hung up or not open: the next call tells
    timed_out,    // the time limit passed
    interrupted,  // a stop, continue or resize was noted (key waits only)
    broken,       // a break is pending
};

// Waits until the descriptor is ready for `events`, or until `timeout`
// (nullptr: no limit). The noted signals are let through only inside the
// wait, so none is missed between the look at the flags and the wait; a
// break signal inherited as blocked is let through there too. A key wait
// (`key_wait`) also ends for a noted stop, continue or resize.
wait_result wait_until_ready(int descriptor, short events, const timespec* timeout, bool key_wait);

// One read of at most `size` bytes, waiting first when `may_wait`. `got` 0
// means the end of input, unless `broken` tells that a break ended the wait
// or the read. Returns 0 or the error number.
std::uint16_t read_descriptor(int descriptor, bool may_wait, std::uint8_t* into, std::size_t size,
                              std::size_t& got, bool& broken);

// Writes every byte, continuing after a partial write and waiting for a
// descriptor that is non-blocking. With a break pending it stops at the
// first write that is interrupted, short or would block: what is left is
// dropped, and 0 returned. Returns 0 or the error number.
std::uint16_t write_descriptor(int descriptor, const std::uint8_t* bytes, std::size_t length);

// The standard drivers, one per kind of descriptor.
extern const stream_driver file_input_driver;      // a regular file: reads never wait
extern const stream_driver stream_input_driver;    // a pipe, socket or device
extern const stream_driver terminal_input_driver;  // a terminal: UTF-8 typed lines
extern const stream_driver disk_file_output_driver;
extern const stream_driver device_output_driver;
extern const stream_driver terminal_output_driver;

// The screen's terminal in raw mode (raw_mode.cpp). Keeps the settings of
// the_console.screen_descriptor as they are now, to be put back; false when
// it is no terminal.
bool save_terminal_settings();
// Raw mode from the saved settings. False, with the terminal as it was, when
// the terminal refuses it or does not take it (a locked line mode), when a
// break is pending (the program is to end, and a background job would stop
// again) or when the terminal has been given back at the end.
bool enter_raw_mode();
// The terminal's saved settings back for a while (before a stop). Safe in a
// signal handler.
void leave_raw_mode();
// True while the terminal may be in raw mode.
bool in_raw_mode();

// The screen programs' signals (screen_signals.cpp). Takes over the signals
// the screen programs handle besides the breaks: stop, continue and resize
// are noted; every other signal that would end the process puts the
// terminal back first and then ends it.
void take_over_screen_signals();
// Acts on a noted stop or continue: the terminal is given back before the
// program stops and taken again, with a repaint, when it goes on.
void act_on_stop_and_continue();

}  // namespace console::platform
