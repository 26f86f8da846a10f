// Descriptor I/O shared by the standard driver and the terminal screen: the
// system-call table, the guarded wait, one read, the write-all loop and the
// run-time error number of a failed call.
#include <errno.h>
#include <unistd.h>

#include "console/break_flag.h"
#include "console/platform/posix.h"

namespace console::platform {
namespace {

ssize_t system_read(int descriptor, void* into, std::size_t size)
{
    return ::read(descriptor, into, size);
}

ssize_t system_write(int descriptor, const void* from, std::size_t size)
{
    return ::write(descriptor, from, size);
}

bool screen_event_noted()
{
    return the_console.stop_requested != 0 || the_console.continue_requested != 0 ||
           the_console.repaint_requested != 0;
}

}  // namespace

const system_calls real_system_calls = {
    .read = system_read,
    .write = system_write,
    .ppoll = ::ppoll,
    .sigprocmask = ::sigprocmask,
};

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

std::uint16_t error_number_for(int error, bool writing)
{
    switch (error) {
    case EBADF:
        return io_error::invalid_handle;
    case EACCES:
    case EPERM:
        return io_error::access_denied;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return io_error::disk_full;
    case EIO:
        return writing ? io_error::write_fault : io_error::read_fault;
    case EPIPE:
        return io_error::write_fault;
    case ENXIO:
    case ENODEV:
        return io_error::device_not_ready;
    default:
        return io_error::general_failure;
    }
}

wait_result wait_until_ready(int descriptor, short events, const timespec* timeout, bool key_wait)
{
    const system_calls& system = *the_console.system;
    sigset_t before;
    system.sigprocmask(SIG_BLOCK, &the_console.noted_signals, &before);
    sigset_t during_wait = before;
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&the_console.noted_signals, signal) == 1)
            sigdelset(&during_wait, signal);

    wait_result result = wait_result::ready;
    for (;;) {
        if (break_flag != no_break) {
            result = wait_result::broken;
            break;
        }
        if (key_wait && screen_event_noted()) {
            result = wait_result::interrupted;
            break;
        }
        pollfd watched = {descriptor, events, 0};
        const int ready = system.ppoll(&watched, 1, timeout, &during_wait);
        if (ready == 0) {
            result = wait_result::timed_out;
            break;
        }
        // Ready, hung up or not open: the read or write that follows tells.
        // EINTR: a noted signal came; the flags above say which.
        if (ready > 0 || errno != EINTR)
            break;
    }
    system.sigprocmask(SIG_SETMASK, &before, nullptr);
    return result;
}

std::uint16_t read_descriptor(int descriptor, bool may_wait, std::uint8_t* into, std::size_t size,
                              std::size_t& got, bool& broken)
{
    const system_calls& system = *the_console.system;
    got = 0;
    broken = false;
    for (;;) {
        if (may_wait &&
            wait_until_ready(descriptor, POLLIN, nullptr, false) == wait_result::broken) {
            broken = true;
            return io_error::none;
        }
        const ssize_t count = system.read(descriptor, into, size);
        if (count >= 0) {
            got = static_cast<std::size_t>(count);
            return io_error::none;
        }
        if (errno == EINTR && break_flag != no_break) {
            broken = true;
            return io_error::none;
        }
        if (errno == EINTR)
            continue;
        if (would_block(errno)) {
            may_wait = true;  // a descriptor left non-blocking by whoever started us
            continue;
        }
        return error_number_for(errno, false);
    }
}

std::uint16_t write_descriptor(int descriptor, const std::uint8_t* bytes, std::size_t length)
{
    const system_calls& system = *the_console.system;
    while (length > 0) {
        const ssize_t count = system.write(descriptor, bytes, length);
        if (count > 0) {
            bytes += count;
            length -= static_cast<std::size_t>(count);
            if (length == 0)
                break;
        } else if (count == 0) {
            return io_error::write_fault;  // a device that takes nothing
        } else if (errno != EINTR && !would_block(errno)) {
            return error_number_for(errno, true);
        }
        // Short, interrupted or would block. After a break nothing waits:
        // the program is to end at once.
        if (break_flag != no_break)
            return io_error::none;
        if (count < 0 && would_block(errno) &&
            wait_until_ready(descriptor, POLLOUT, nullptr, false) == wait_result::broken)
            return io_error::none;
    }
    return io_error::none;
}

}  // namespace console::platform
