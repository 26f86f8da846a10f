// The program frame: start-up, the check after every statement, and the two
// ways to end, `halt` and `run_error`.
#pragma once

#include <cstdint>

namespace console {

// A place in the source: the line where a check is called, filled in at the
// call site (g++ and clang both know __builtin_LINE; no two checks of a
// program share a line).
struct source_place {
    unsigned line;

    static constexpr source_place here(unsigned line = __builtin_LINE()) { return {line}; }
};

// Where a run-time error stopped the program: a segment and an offset.
struct error_location {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};

// Takes over the break signals and opens the standard streams. The first
// statement of every program. From here on every end of the program writes
// out what the streams still hold and gives the terminal its settings back:
// `halt`, `run_error`, a break, and also a return from `main` or a call of
// `exit` (whose exit code is then the one returned or given).
void start_program();

// Stops the program when the statement before it failed (run-time error with
// the pending number) or when a break was requested (exit code 255). Its own
// place in the source is the location the message reports.
void check_io(source_place place = source_place::here());

// The location of a `check_io` call site: segment 0, and as offset its line
// times 16 (shifted left by 4 bits), as if every source line took 16 bytes of
// code. The offset then reads like a code address whose first three
// hexadecimal digits are the line (line 0x1E is offset 01E0), the same on
// every run and different for every check of a program. A 16-bit offset has
// room for lines 0 to 4095 only: past that the line wraps round (line 4096
// has the offset of line 0), so two checks 4096 lines apart would share a
// location. Every program here is far shorter than that.
constexpr error_location location_of(source_place place)
{
    return {0, static_cast<std::uint16_t>((place.line & 0x0FFF) << 4)};
}

static_assert(location_of({0x1E}).offset == 0x01E0 && location_of({4095}).offset == 0xFFF0);
static_assert(location_of({4096}).offset == location_of({0}).offset);

// Ends the program with an exit code, writing no message.
[[noreturn]] void halt(std::uint16_t exit_code);

// Ends the program with the run-time error message and the error number as
// exit code.
[[noreturn]] void run_error(std::uint16_t error_number, error_location location);

}  // namespace console
