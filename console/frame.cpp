#include "console/frame.h"

#include <algorithm>
#include <array>  // std::size (<iterator> needs glibc's locale types)

#include "console/break_flag.h"
#include "console/platform.h"
#include "console/text_stream.h"

namespace console {
namespace {

void (*break_action)() = nullptr;

// Set by start_program: from then on an end without halt or run_error has
// streams to write out and perhaps a terminal to give back.
bool program_started = false;

// The one end sequence of `halt`, `run_error` and `break_handler`. The
// signal dispositions are not put back: the process ends with its own, so a
// signal that arrives during the ending still only takes note (and cuts a
// wait short) instead of killing the program by its default action.
[[noreturn]] void end_program(std::uint16_t exit_code, const error_location* location,
                              bool after_break)
{
    const std::uint16_t write_out_error = close_standard_streams();
    // A break that is pending now decides the end, whatever a write after it
    // reported: a terminal that hangs up fails the writes before its SIGHUP
    // comes, and an end that a SIGTERM cuts short has not written everything.
    if (break_flag != no_break && exit_code != break_exit_code) {
        exit_code = break_exit_code;
        location = nullptr;
        after_break = true;
    }
    if (after_break)
        platform::end_line_after_break();
    // A normal end whose last output could not be written is no success.
    if (exit_code == 0 && location == nullptr && write_out_error != io_error::none)
        exit_code = write_out_error;
    // The terminal is itself again before the message, so that it stands where
    // the program's text ended and in the terminal's own line mode.
    platform::restore_terminal();
    // SIGPIPE is still ignored: a reader that has gone must not turn the stop
    // into a death by signal.
    if (location != nullptr) {
        const error_message message = format_error_message(exit_code, *location);
        platform::write_message(message.bytes, error_message::size);
    }
    platform::end_process(exit_code);
}

constexpr char hexadecimal_digits[] = "0123456789ABCDEF";

// Where the message's fields stand in its bytes.
constexpr char message_pattern[] = "Runtime error 000 at 0000:0000.\r\n";
constexpr std::size_t number_field = 14;
constexpr std::size_t segment_field = 21;
constexpr std::size_t offset_field = 26;
static_assert(std::size(message_pattern) == error_message::size + 1);
static_assert(message_pattern[number_field] == '0' && message_pattern[segment_field - 1] == ' ' &&
              message_pattern[offset_field - 1] == ':');

// Four hexadecimal digits, the most significant first.
void put_hexadecimal(char* out, std::uint16_t value)
{
    for (int index = 3; index >= 0; --index, value >>= 4)
        out[index] = hexadecimal_digits[value & 0xF];
}

// A program that returns from `main` or calls `exit` after start_program
// ends here: what the streams hold is written out and the terminal gets its
// settings back, as at the end by halt, but the exit code stays the one
// returned or given (the C library has it, and a failure to write out has
// no way into it). The C library's exit runs it as one of the program's
// destructors; halt and run_error end by _exit and skip it. Being a
// destructor, it needs no registration at start-up.
__attribute__((destructor)) void end_without_halt()
{
    if (!program_started)
        return;
    program_started = false;
    // The exit code is the program's own; the end by halt is the one that
    // turns a failed write-out into an error number.
    [[maybe_unused]] const std::uint16_t ignored_write_out_error = close_standard_streams();
    platform::restore_terminal();
}

}  // namespace

error_message format_error_message(std::uint16_t exit_code, error_location location)
{
    error_message message{};
    std::copy_n(message_pattern, std::size(message_pattern), message.bytes);
    const unsigned number = exit_code & 0xFF;
    message.bytes[number_field] = static_cast<char>('0' + number / 100);
    message.bytes[number_field + 1] = static_cast<char>('0' + number / 10 % 10);
    message.bytes[number_field + 2] = static_cast<char>('0' + number % 10);
    put_hexadecimal(message.bytes + segment_field, location.segment);
    put_hexadecimal(message.bytes + offset_field, location.offset);
    return message;
}

void start_program()
{
    pending_io_error = io_error::none;
    platform::take_over_signals();
    open_standard_streams();
    program_started = true;
}

void check_io(source_place place)
{
    // A break wins over an error of the same statement: the break may have
    // cut the statement short.
    if (break_flag != no_break) {
        if (break_action != nullptr)
            break_action();
        break_handler();
    }
    if (pending_io_error != io_error::none)
        run_error(pending_io_error, location_of(place));
}

void halt(std::uint16_t exit_code) { end_program(exit_code, nullptr, false); }

void run_error(std::uint16_t error_number, error_location location)
{
    end_program(error_number, &location, false);
}

void break_handler() { end_program(break_exit_code, nullptr, true); }

void set_break_action(void (*action)()) { break_action = action; }

}  // namespace console
