// The frame's own parts behind the program's start_program, check_io, halt
// and run_error: the end by a break, the screen unit's hook into check_io,
// and the run-time error message.
#pragma once

#include <cstdint>

#include "console866/frame.h"  // IWYU pragma: export

namespace console {

// The exit code of an end by a break.
inline constexpr std::uint16_t break_exit_code = 255;

// What a break (Ctrl-C, Ctrl-\, SIGTERM, SIGHUP) does in the standard
// programs: halt with 255, ending the line first when standard output is a
// terminal.
[[noreturn]] void break_handler();

// What check_io does about a pending break before break_handler: the screen
// unit puts its break_check here, which writes "^C" and ends the program.
void set_break_action(void (*action)());

// The run-time error message, "Runtime error NNN at SSSS:OOOO." and CR LF.
struct error_message {
    static constexpr std::uint16_t size = 33;  // without the terminating NUL
    char bytes[size + 1];
};
error_message format_error_message(std::uint16_t exit_code, error_location location);

}  // namespace console
