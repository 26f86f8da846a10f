// What the frame needs of the operating system. The POSIX layer under
// console/platform/ provides it (every function here is defined in
// console/platform/posix_process.cpp, but restore_terminal, which is raw
// mode's, in console/platform/raw_mode.cpp); nothing else in the console
// layer calls the system.
#pragma once

#include <cstddef>
#include <cstdint>

namespace console::platform {

// Catches the break signals (their handler only sets break_flag) and ignores
// SIGPIPE and SIGXFSZ. Nothing puts the old dispositions back: the end of
// the process does that.
void take_over_signals();
// Puts the terminal's settings back as they were when the screen unit took
// it, for good: nothing takes it again. Does nothing when it has not.
void restore_terminal();
// After a break: ends the line on standard output when that is a terminal,
// so that what follows the program starts on a line of its own.
void end_line_after_break();
// Writes the run-time error message to standard output; the result is not
// looked at.
void write_message(const char* bytes, std::size_t length);
// Ends the process with the low 8 bits of the exit code.
[[noreturn]] void end_process(std::uint16_t exit_code);

}  // namespace console::platform
