// The standard driver: standard input on descriptor 0 and standard output on
// descriptor 1, with the terminal bridge when either is a terminal.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix.h"

namespace console::platform {
namespace {

enum class descriptor_kind { regular_file, terminal, other };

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

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// One read of at most `size` bytes; `got` 0 means the end of input.
std::uint16_t read_descriptor(int descriptor, bool may_wait, std::uint8_t* into, std::size_t size,
                              std::size_t& got)
{
    const system_calls& system = *the_console.system;
    for (;;) {
        if (may_wait)
            if (const std::uint16_t error = wait_until_ready(descriptor, POLLIN))
                return error;
        const ssize_t count = system.read(descriptor, into, size);
        if (count >= 0) {
            got = static_cast<std::size_t>(count);
            return io_error::none;
        }
        if (errno == EINTR && the_console.break_signal_arrived)
            return io_error::break_requested;
        if (errno == EINTR)
            continue;
        if (would_block(errno)) {
            may_wait = true;  // a descriptor left non-blocking by whoever started us
            continue;
        }
        return error_number_for(errno, false);
    }
}

}  // namespace

std::uint16_t write_descriptor(int descriptor, const std::uint8_t* bytes, std::size_t length)
{
    const system_calls& system = *the_console.system;
    while (length > 0) {
        const ssize_t count = system.write(descriptor, bytes, length);
        if (count > 0) {
            bytes += count;
            length -= static_cast<std::size_t>(count);
        } else if (count == 0) {
            return 150 + 10;  // a device that takes nothing: write fault
        } else if (errno != EINTR && !would_block(errno)) {
            return error_number_for(errno, true);
        } else if (would_block(errno)) {
            if (const std::uint16_t error = wait_until_ready(descriptor, POLLOUT))
                return error;
        }
        if (length > 0 && the_console.break_signal_arrived)
            return io_error::break_requested;
    }
    return io_error::none;
}

namespace {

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
    const std::uint16_t error =
        read_descriptor(stream.handle, may_wait, stream.buffer, stream_buffer_size, got);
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
        if (const std::uint16_t error =
                read_descriptor(stream.handle, true, typed, sizeof typed, got))
            return error;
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
    ssize_t written;
    do
        written = the_console.system->write(stream.handle, stream.buffer, count);
    while (written < 0 && errno == EINTR && !the_console.break_signal_arrived);
    if (written < 0)
        return errno == EINTR ? io_error::break_requested : error_number_for(errno, true);
    return written < count ? io_error::disk_full : io_error::none;
}

std::uint16_t transfer_to_device(text_stream& stream)
{
    const std::uint16_t count = take_output(stream);
    return write_descriptor(stream.handle, stream.buffer, count);
}

std::uint16_t transfer_to_terminal(text_stream& stream)
{
    const std::uint16_t count = take_output(stream);
    std::uint8_t shown[stream_buffer_size * terminal_bytes_per_byte];
    return write_descriptor(stream.handle, shown, encode_for_terminal(stream.buffer, count, shown));
}

std::uint16_t close_nothing(text_stream&) { return io_error::none; }

}  // namespace

const stream_driver file_input_driver = {transfer_from_file, nullptr, close_nothing};
const stream_driver stream_input_driver = {transfer_from_stream, nullptr, close_nothing};
const stream_driver terminal_input_driver = {transfer_from_terminal, nullptr, close_nothing};
const stream_driver disk_file_output_driver = {transfer_to_disk_file, nullptr, close_nothing};
const stream_driver device_output_driver = {transfer_to_device, transfer_to_device, close_nothing};
const stream_driver terminal_output_driver = {transfer_to_terminal, transfer_to_terminal,
                                              close_nothing};

std::uint16_t error_number_for(int error, bool writing)
{
    constexpr std::uint16_t device_error = 150;
    switch (error) {
    case EBADF:
        return 6;
    case EACCES:
    case EPERM:
        return 5;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return io_error::disk_full;
    case EIO:
        return writing ? device_error + 10 : device_error + 11;
    case EPIPE:
        return device_error + 10;
    case ENXIO:
    case ENODEV:
        return device_error + 2;
    default:
        return device_error + 12;
    }
}

std::uint16_t wait_until_ready(int descriptor, short events)
{
    const system_calls& system = *the_console.system;
    const sigset_t breaks = break_signal_set();
    sigset_t before;
    system.sigprocmask(SIG_BLOCK, &breaks, &before);
    sigset_t during_wait = before;
    for (int signal : break_signals)
        sigdelset(&during_wait, signal);

    std::uint16_t result = io_error::none;
    for (;;) {
        if (the_console.break_signal_arrived) {
            result = io_error::break_requested;
            break;
        }
        pollfd watched = {descriptor, events, 0};
        // Ready, hung up or not open: the read or write that follows tells.
        if (system.ppoll(&watched, 1, nullptr, &during_wait) >= 0 || errno != EINTR)
            break;
    }
    system.sigprocmask(SIG_SETMASK, &before, nullptr);
    return result;
}

}  // namespace console::platform

namespace console {

void open_standard_streams()
{
    using namespace platform;
    // The driver for each kind of descriptor, in the order of descriptor_kind.
    static constexpr const stream_driver* input_drivers[] = {
        &file_input_driver, &terminal_input_driver, &stream_input_driver};
    static constexpr const stream_driver* output_drivers[] = {
        &disk_file_output_driver, &terminal_output_driver, &device_output_driver};

    the_console.terminal = {};
    const auto input_kind = static_cast<std::size_t>(kind_of(0));
    const auto output_kind = static_cast<std::size_t>(kind_of(1));
    open_stream(standard_input, stream_direction::input, *input_drivers[input_kind], 0);
    open_stream(standard_output, stream_direction::output, *output_drivers[output_kind], 1);
}

}  // namespace console
