// The standard driver: standard input on descriptor 0 and standard output on
// descriptor 1, with the terminal bridge when either is a terminal.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/break_flag.h"
#include "console/platform/posix.h"

namespace console {
namespace platform {
namespace {

enum class descriptor_kind { regular_file, terminal, other };

// The drivers for each kind of descriptor. A switch and not a table, so that
// no reordering of descriptor_kind can hand a kind another's driver (and the
// compiler names a kind left out).
const stream_driver& input_driver_for(descriptor_kind kind)
{
    switch (kind) {
    case descriptor_kind::regular_file:
        return file_input_driver;
    case descriptor_kind::terminal:
        return terminal_input_driver;
    case descriptor_kind::other:
        break;
    }
    return stream_input_driver;
}

const stream_driver& output_driver_for(descriptor_kind kind)
{
    switch (kind) {
    case descriptor_kind::regular_file:
        return disk_file_output_driver;
    case descriptor_kind::terminal:
        return terminal_output_driver;
    case descriptor_kind::other:
        break;
    }
    return device_output_driver;
}

descriptor_kind kind_of(int descriptor)
{
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        return descriptor_kind::other;  // a closed descriptor: its first use says so
    if (S_ISREG(status.st_mode))
        return descriptor_kind::regular_file;
    if (S_ISCHR(status.st_mode) && isatty(descriptor))
        return descriptor_kind::terminal;
    return descriptor_kind::other;
}

// Empties the buffer before its bytes are written, so a failed write drops
// them; the bytes stay where they are for the write. Returns their count.
std::uint16_t take_output(text_stream& stream)
{
    const std::uint16_t count = stream.count;
    stream.count = 0;
    return count;
}

std::uint16_t transfer_from_descriptor(text_stream& stream, bool may_wait)
{
    std::size_t got = 0;
    bool broken = false;
    const std::uint16_t error =
        read_descriptor(stream.handle, may_wait, stream.buffer, stream_buffer_size, got, broken);
    stream.count = static_cast<std::uint16_t>(got);
    return error;
}

// A regular file never makes a read wait, so it needs no guarded wait.
std::uint16_t transfer_from_file(text_stream& stream)
{
    return transfer_from_descriptor(stream, false);
}

std::uint16_t transfer_from_stream(text_stream& stream)
{
    return transfer_from_descriptor(stream, true);
}

// A terminal delivers typed lines in UTF-8 ending in LF; the stream gets them
// in code page 866 ending in CR LF, in chunks of at most 128 bytes. Ctrl-D at
// the start of a line (a read of 0 bytes) becomes the end-of-input mark.
std::uint16_t transfer_from_terminal(text_stream& stream)
{
    terminal_input& terminal = the_console.terminal;
    while (terminal.handed_on == terminal.converted_count) {
        terminal.handed_on = 0;
        terminal.converted_count = 0;
        std::uint8_t typed[stream_buffer_size];
        std::size_t got = 0;
        bool broken = false;
        if (const std::uint16_t error =
                read_descriptor(stream.handle, true, typed, sizeof typed, got, broken))
            return error;
        if (broken)  // nothing for this statement; the next check ends the program
            return io_error::none;
        std::size_t made = 0;
        if (got == 0) {
            made = finish_terminal_input(terminal.decoder, terminal.converted);
            terminal.converted[made++] = end_of_input_mark;
        } else {
            made = decode_terminal_input(terminal.decoder, typed, got, terminal.converted);
        }
        terminal.converted_count = static_cast<std::uint16_t>(made);
    }
    std::uint16_t count = 0;
    while (count < stream_buffer_size && terminal.handed_on < terminal.converted_count)
        stream.buffer[count++] = terminal.converted[terminal.handed_on++];
    stream.count = count;
    return io_error::none;
}

std::uint16_t transfer_to_disk_file(text_stream& stream)
{
    const std::uint16_t count = take_output(stream);
    if (count == 0)
        return io_error::none;
    // A regular file never makes a write wait, so even after a break the
    // output still buffered is written out. One write, not the write-all
    // loop: a regular file takes fewer bytes than it was given only when the
    // disk is full or the file may grow no more, and that is error 101 at
    // once. Continuing would only make a second write that fails the same
    // way, or, should room have been made in between, would hide the full
    // disk that cut the output short.
    ssize_t written;
    do
        written = the_console.system->write(stream.handle, stream.buffer, count);
    while (written < 0 && errno == EINTR && break_flag == no_break);
    if (written < 0)
        return errno == EINTR ? io_error::none : error_number_for(errno, true);
    return written < count ? io_error::disk_full : io_error::none;
}

// A pipe, a device or a terminal may make a write wait: after a break the
// rest of the output is dropped, so that the program ends at once.
std::uint16_t transfer_to_device(text_stream& stream)
{
    const std::uint16_t count = take_output(stream);
    if (break_flag != no_break)
        return io_error::none;
    return write_descriptor(stream.handle, stream.buffer, count);
}

std::uint16_t transfer_to_terminal(text_stream& stream)
{
    const std::uint16_t count = take_output(stream);
    if (break_flag != no_break)
        return io_error::none;
    std::uint8_t shown[stream_buffer_size * terminal_bytes_per_byte];
    const std::uint16_t error =
        write_descriptor(stream.handle, shown, encode_for_terminal(stream.buffer, count, shown));
    // A terminal fails a write with EIO once it has hung up, before the
    // SIGHUP that the shell passes on arrives: the program ends as by that
    // SIGHUP.
    if (error == io_error::write_fault) {
        note_break(termination_break);
        return io_error::none;
    }
    return error;
}

std::uint16_t close_nothing(text_stream&) { return io_error::none; }

}  // namespace

const stream_driver file_input_driver = {
    .transfer = transfer_from_file, .flush = nullptr, .close = close_nothing};
const stream_driver stream_input_driver = {
    .transfer = transfer_from_stream, .flush = nullptr, .close = close_nothing};
const stream_driver terminal_input_driver = {
    .transfer = transfer_from_terminal, .flush = nullptr, .close = close_nothing};
const stream_driver disk_file_output_driver = {
    .transfer = transfer_to_disk_file, .flush = nullptr, .close = close_nothing};
const stream_driver device_output_driver = {
    .transfer = transfer_to_device, .flush = transfer_to_device, .close = close_nothing};
const stream_driver terminal_output_driver = {
    .transfer = transfer_to_terminal, .flush = transfer_to_terminal, .close = close_nothing};

}  // namespace platform

void open_standard_streams()
{
    using namespace platform;
    the_console.terminal = {};
    const descriptor_kind output_kind = kind_of(STDOUT_FILENO);
    the_console.output_is_terminal = output_kind == descriptor_kind::terminal;
    open_stream(standard_input, stream_direction::input, input_driver_for(kind_of(STDIN_FILENO)),
                STDIN_FILENO);
    open_stream(standard_output, stream_direction::output, output_driver_for(output_kind),
                STDOUT_FILENO);
}

}  // namespace console
