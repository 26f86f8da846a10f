// What the frame needs of the operating system. The POSIX layer under
// console/platform/ provides it; nothing else in the console layer calls the
// system.
#pragma once

#include <cstddef>
#include <cstdint>

namespace console::platform {

// Saves the dispositions of the break signals and of SIGPIPE and SIGXFSZ,
// then catches the first and ignores the others.
void take_over_signals();
// Puts the saved dispositions back.
void give_back_signals();
// Puts the terminal's settings back as they were when the screen unit took
// it; does nothing when it has not. Safe in a signal handler.
void restore_terminal();
// True once a break signal has arrived.
bool break_requested();
// Writes the run-time error message to standard output; the result is not
// looked at.
void write_message(const char* bytes, std::size_t length);
// Ends the process with the low 8 bits of the exit code.
[[noreturn]] void end_process(std::uint16_t exit_code);

}  // namespace console::platform
