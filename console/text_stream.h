// Console text streams: a 128-byte buffer, a driver of three hooks, and the
// operations from which the programs build their read and write statements.
//
// An operation never stops the program. The first one that fails leaves its
// error number in `pending_io_error`; from then on every operation does
// nothing until the frame's `check_io` stops the program.
#pragma once

#include <csignal>
#include <cstdint>

#include "console/control_bytes.h"
#include "console/text.h"

namespace console {

// The run-time error numbers that the stream operations and their drivers
// raise. 150 and above are device errors: 150 plus the device's error code.
namespace io_error {
inline constexpr std::uint16_t none = 0;
inline constexpr std::uint16_t access_denied = 5;
inline constexpr std::uint16_t invalid_handle = 6;
inline constexpr std::uint16_t not_enough_memory = 8;  // the screen's cells
inline constexpr std::uint16_t disk_full = 101;
inline constexpr std::uint16_t not_open_for_input = 104;
inline constexpr std::uint16_t not_open_for_output = 105;
inline constexpr std::uint16_t invalid_number = 106;
inline constexpr std::uint16_t device_not_ready = 152;
inline constexpr std::uint16_t write_fault = 160;
inline constexpr std::uint16_t read_fault = 161;
inline constexpr std::uint16_t general_failure = 162;
}  // namespace io_error

// A break that a signal or the Ctrl-Break key asked for and that has not
// been acted on yet. Signal handlers only set it; the frame's check_io, the
// screen unit's break_check and the drivers' wait and write loops look at
// this one flag. A break is no error: a driver that it interrupts ends its
// transfer with what it has and reports none, and the next check ends the
// program.
inline constexpr std::sig_atomic_t no_break = 0;
// Ctrl-C, Ctrl-\, Ctrl-Break, SIGINT, SIGQUIT: the screen shows "^C".
inline constexpr std::sig_atomic_t interrupt_break = 1;
// SIGTERM, SIGHUP, or a terminal that hung up: the end shows nothing.
inline constexpr std::sig_atomic_t termination_break = 2;
extern volatile std::sig_atomic_t break_flag;

// Notes a break of the given kind unless one is pending already: the first
// break to arrive decides how the program ends. Safe in a signal handler.
inline void note_break(std::sig_atomic_t kind)
{
    if (break_flag == no_break)
        break_flag = kind;
}

inline constexpr std::uint16_t stream_buffer_size = 128;

struct text_stream;

// A driver hook returns 0 or an error number.
using stream_hook = std::uint16_t (*)(text_stream&);

// How a stream's bytes reach the outside. `transfer` hands on the buffered
// output (and empties the buffer first) or fills the emptied input buffer;
// `flush` ends a statement and may be absent; `close` ends the stream.
struct stream_driver {
    stream_hook transfer;
    stream_hook flush;
    stream_hook close;
};

enum class stream_direction : std::uint8_t { closed, input, output };

struct text_stream {
    stream_direction direction = stream_direction::closed;
    const stream_driver* driver = nullptr;
    int handle = -1;             // the descriptor the standard driver uses
    std::uint16_t position = 0;  // input: the next byte to consume
    std::uint16_t count = 0;     // bytes held in the buffer
    std::uint8_t buffer[stream_buffer_size] = {};
};

// The program's two streams and the error that the first failing operation
// left (0 when none).
extern text_stream standard_input;
extern text_stream standard_output;
extern std::uint16_t pending_io_error;

// Opens a stream in a direction with an empty buffer and the given driver.
void open_stream(text_stream& stream, stream_direction direction, const stream_driver& driver,
                 int handle);

// Write items: the item stands right-aligned in a field of `width`
// characters; an item longer than its field is written whole.
void write_text(text_stream& stream, text_view text, std::int16_t width = 0);
void write_char(text_stream& stream, std::uint8_t character, std::int16_t width = 0);
void write_integer(text_stream& stream, std::int32_t value, std::int16_t width = 0);

// Ends a write statement with CR LF, then flushes when the driver can.
void end_line(text_stream& stream);
// Ends a write statement without a line end, flushing when the driver can.
void finish_write(text_stream& stream);

// Reads up to `maximum_length` bytes of the current line, stopping before a
// CR or Ctrl-Z, which stay for the next operation.
void read_line(text_stream& stream, short_text& text, std::uint8_t maximum_length);
// Skips bytes 0 to 32 (not Ctrl-Z), then reads a token of at most 32 bytes
// and gives its value: 0 for an empty token, 0 and error 106 for one that is
// no number.
std::int32_t read_integer(text_stream& stream);
// Discards the rest of the line with its CR and the LF right after it; stops
// at Ctrl-Z and at the end of input.
void skip_line(text_stream& stream);

// Hands on what an output stream still buffers, calls the driver's `close`
// and closes the stream. Returns the first error of handing on or closing,
// if any; it changes nothing else.
std::uint16_t close_stream(text_stream& stream);

// Binds both streams to the standard driver on descriptors 0 and 1
// (defined in console/platform/standard_driver.cpp).
void open_standard_streams();
// Closes standard input, then standard output. Returns the error of writing
// out the last buffered output, if any.
std::uint16_t close_standard_streams();

}  // namespace console
