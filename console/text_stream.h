// Console text streams inside: a 128-byte buffer and a driver of three
// hooks under the statements of console866/statements.h.
//
// The first operation that fails leaves its error number in
// `pending_io_error`; from then on every operation does nothing until the
// frame's `check_io` stops the program.
#pragma once

#include <cstdint>

#include "console/control_bytes.h"  // IWYU pragma: export
#include "console866/io_error.h"    // IWYU pragma: export
#include "console866/statements.h"  // IWYU pragma: export

namespace console {

inline constexpr std::uint16_t stream_buffer_size = 128;

struct text_stream;

// A driver hook returns 0 or an error number.
using stream_hook = std::uint16_t (*)(text_stream&);

// How a stream's bytes reach the outside. `transfer` hands on the buffered
// output (and empties the buffer first) or fills the emptied input buffer;
// `flush` ends a write statement and may be absent (an input driver has
// none: nothing ends a read statement but its skip_line); `close` ends the
// stream.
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

// The error that the first failing operation left (0 when none).
extern std::uint16_t pending_io_error;

// Opens a stream in a direction with an empty buffer and the given driver.
void open_stream(text_stream& stream, stream_direction direction, const stream_driver& driver,
                 int handle);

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
