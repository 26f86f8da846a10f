// The bytes that the streams, the screen, the key decoder and the terminal
// bridge treat as more than a character, by name.
#pragma once

#include <cstdint>

namespace console {

inline constexpr std::uint8_t bell = 7;              // BEL
inline constexpr std::uint8_t backspace = 8;         // BS
inline constexpr std::uint8_t tab = 9;               // Tab
inline constexpr std::uint8_t line_feed = 10;        // LF
inline constexpr std::uint8_t carriage_return = 13;  // CR
// Ctrl-Z: the input ends there, for every read that follows.
inline constexpr std::uint8_t end_of_input_mark = 26;
inline constexpr std::uint8_t escape = 27;  // Esc
// Ctrl-\, which stands in for Ctrl-Break on terminals (they have no such key).
inline constexpr std::uint8_t ctrl_break_byte = 28;
inline constexpr std::uint8_t blank = 32;
// DEL, which a terminal's Backspace key sends.
inline constexpr std::uint8_t delete_code = 127;

// The codes below it are the control codes.
inline constexpr std::uint8_t first_printable = 32;

}  // namespace console
