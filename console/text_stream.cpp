#include "console/text_stream.h"

#include <algorithm>
#include <array>  // std::size (<iterator> needs glibc's locale types)

#include "console/break_flag.h"
#include "console/number_syntax.h"
#include "console/text_scan.h"

namespace console {

text_stream standard_input;
text_stream standard_output;
std::uint16_t pending_io_error = 0;
volatile std::sig_atomic_t break_flag = no_break;

namespace {

constexpr std::uint16_t maximum_token_length = 32;

void record(std::uint16_t error)
{
    if (error != io_error::none && pending_io_error == io_error::none)
        pending_io_error = error;
}

// True when an operation in `direction` may go on; records `wrong_direction`
// on a stream that is not open that way.
bool ready_for(const text_stream& stream, stream_direction direction, std::uint16_t wrong_direction)
{
    if (pending_io_error != io_error::none)
        return false;
    if (stream.direction != direction) {
        record(wrong_direction);
        return false;
    }
    return true;
}

// Records 105 on a stream that is not open for output.
bool ready_for_output(const text_stream& stream)
{
    return ready_for(stream, stream_direction::output, io_error::not_open_for_output);
}

// Records 104 on a stream that is not open for input.
bool ready_for_input(const text_stream& stream)
{
    return ready_for(stream, stream_direction::input, io_error::not_open_for_input);
}

// Stores one byte; a full buffer is handed on at once.
void put_byte(text_stream& stream, std::uint8_t byte)
{
    stream.buffer[stream.count++] = byte;
    if (stream.count == stream_buffer_size)
        record(stream.driver->transfer(stream));
}

void put_bytes(text_stream& stream, const std::uint8_t* bytes, std::uint16_t length)
{
    for (std::uint16_t index = 0; index < length && pending_io_error == io_error::none; ++index)
        put_byte(stream, bytes[index]);
}

// The blanks that put an item of `length` bytes right-aligned in its field.
void put_field_blanks(text_stream& stream, std::int16_t width, std::uint16_t length)
{
    for (int blanks = width - static_cast<int>(length);
         blanks > 0 && pending_io_error == io_error::none; --blanks)
        put_byte(stream, blank);
}

void flush_if_possible(text_stream& stream)
{
    if (pending_io_error == io_error::none && stream.driver->flush != nullptr)
        record(stream.driver->flush(stream));
}

// Makes the next input byte available, fetching a chunk when the buffer is
// used up. False at the end of input or when fetching failed.
bool next_byte_available(text_stream& stream)
{
    if (stream.position < stream.count)
        return true;
    stream.position = 0;
    stream.count = 0;
    const std::uint16_t error = stream.driver->transfer(stream);
    if (error != io_error::none) {
        stream.count = 0;
        record(error);
        return false;
    }
    return stream.count > 0;
}

std::uint8_t peek(const text_stream& stream) { return stream.buffer[stream.position]; }

// The input bytes not consumed yet, and how many there are.
const std::uint8_t* unread(const text_stream& stream) { return stream.buffer + stream.position; }
std::uint16_t unread_count(const text_stream& stream)
{
    return static_cast<std::uint16_t>(stream.count - stream.position);
}

void consume(text_stream& stream, std::size_t count)
{
    stream.position = static_cast<std::uint16_t>(stream.position + count);
}

}  // namespace

void open_stream(text_stream& stream, stream_direction direction, const stream_driver& driver,
                 int handle)
{
    stream.direction = direction;
    stream.driver = &driver;
    stream.handle = handle;
    stream.position = 0;
    stream.count = 0;
}

void write_text(text_stream& stream, text_view text, std::int16_t width)
{
    if (!ready_for_output(stream))
        return;
    put_field_blanks(stream, width, text.length);
    put_bytes(stream, text.bytes, text.length);
}

void write_char(text_stream& stream, std::uint8_t character, std::int16_t width)
{
    write_text(stream, {&character, 1}, width);
}

void write_integer(text_stream& stream, std::int32_t value, std::int16_t width)
{
    // Digits are formed from the magnitude in unsigned arithmetic, so that
    // -2147483648 needs no special case.
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    if (value < 0)
        magnitude = 0u - magnitude;
    std::uint8_t digits[std::size("-2147483648") - 1];
    std::uint16_t start = sizeof digits;
    do {
        digits[--start] = static_cast<std::uint8_t>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[--start] = '-';
    write_text(stream, {digits + start, static_cast<std::uint16_t>(sizeof digits - start)}, width);
}

void end_line(text_stream& stream)
{
    static constexpr std::uint8_t line_end[] = {carriage_return, line_feed};
    write_text(stream, {line_end, static_cast<std::uint16_t>(std::size(line_end))});
    flush_if_possible(stream);
}

void finish_write(text_stream& stream)
{
    if (ready_for_output(stream))
        flush_if_possible(stream);
}

void read_line(text_stream& stream, short_text& text, std::uint8_t maximum_length)
{
    text.length = 0;
    if (!ready_for_input(stream))
        return;
    while (text.length < maximum_length && next_byte_available(stream)) {
        const std::size_t wanted =
            std::min<std::size_t>(maximum_length - text.length, unread_count(stream));
        const std::size_t taken =
            find_either_byte(unread(stream), wanted, carriage_return, end_of_input_mark);
        std::copy_n(unread(stream), taken, text.bytes.begin() + text.length);
        text.length = static_cast<std::uint8_t>(text.length + taken);
        consume(stream, taken);
        if (taken < wanted)
            break;  // at the CR or Ctrl-Z, which stays
    }
}

std::int32_t read_integer(text_stream& stream)
{
    if (!ready_for_input(stream))
        return 0;

    // Bytes up to blank are skipped, across chunks, but Ctrl-Z stays.
    bool input_left = next_byte_available(stream);
    while (input_left) {
        const std::uint16_t left = unread_count(stream);
        const std::size_t skipped =
            find_above_or_byte(unread(stream), left, blank, end_of_input_mark);
        consume(stream, skipped);
        if (skipped < left)
            break;
        input_left = next_byte_available(stream);
    }

    std::uint8_t token[maximum_token_length];
    std::uint16_t length = 0;
    while (input_left && length < maximum_token_length && peek(stream) > blank) {
        token[length++] = peek(stream);
        ++stream.position;
        input_left = length < maximum_token_length && next_byte_available(stream);
    }

    if (length == 0 || pending_io_error != io_error::none)
        return 0;
    const auto value = parse_integer(token, length);
    if (!value) {
        record(io_error::invalid_number);
        return 0;
    }
    return *value;
}

void skip_line(text_stream& stream)
{
    if (!ready_for_input(stream))
        return;
    while (next_byte_available(stream)) {
        const std::uint16_t left = unread_count(stream);
        const std::size_t before_stop =
            find_either_byte(unread(stream), left, carriage_return, end_of_input_mark);
        consume(stream, before_stop);
        if (before_stop == left)
            continue;  // no line end in this chunk
        if (peek(stream) == end_of_input_mark)
            break;
        ++stream.position;  // the CR
        // The LF that belongs to this CR may come in the next chunk.
        if (next_byte_available(stream) && peek(stream) == line_feed)
            ++stream.position;
        break;
    }
}

std::uint16_t close_stream(text_stream& stream)
{
    std::uint16_t error = io_error::none;
    if (stream.direction == stream_direction::output)
        error = stream.driver->transfer(stream);
    if (stream.direction != stream_direction::closed) {
        const std::uint16_t close_error = stream.driver->close(stream);
        if (error == io_error::none)
            error = close_error;
    }
    stream.direction = stream_direction::closed;
    return error;
}

std::uint16_t close_standard_streams()
{
    close_stream(standard_input);
    return close_stream(standard_output);
}

}  // namespace console
