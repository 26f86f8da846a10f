// The terminal bridge's conversions: code page 866 output shown as UTF-8 on a
// terminal, and UTF-8 typed at a terminal turned into code page 866 input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/cp866.h"

namespace console {

// The most UTF-8 bytes one code page 866 byte becomes on a terminal.
inline constexpr std::size_t terminal_bytes_per_byte = longest_utf8_glyph;

// Converts output bytes for a terminal into `out` (room for
// terminal_bytes_per_byte * length) and returns the bytes made. BEL, BS, Tab,
// LF and CR keep their effect; every other control code and 127 is shown as
// its PC glyph, so no escape sequence can reach the terminal.
std::size_t encode_for_terminal(const std::uint8_t* bytes, std::size_t length, std::uint8_t* out);

// The most code page 866 bytes one input byte can become: an LF becomes CR LF,
// and an LF that breaks a pending sequence is preceded by the '?' of that
// sequence.
inline constexpr std::size_t input_bytes_per_byte = 3;

// Converts bytes typed at a terminal into code page 866 in `out` (room for
// input_bytes_per_byte * length) and returns the bytes made. A character with
// no code page 866 code, the PC glyph of a control code (☺ ... ▼, ⌂), and
// malformed UTF-8 become '?'; an LF becomes CR LF; an unfinished sequence at
// the end is kept in the decoder for the next call.
std::size_t decode_terminal_input(utf8_decoder& decoder, const std::uint8_t* bytes,
                                  std::size_t length, std::uint8_t* out);

// At the end of input: a sequence left unfinished becomes '?'. Returns the
// bytes made (0 or 1).
std::size_t finish_terminal_input(utf8_decoder& decoder, std::uint8_t* out);

}  // namespace console
