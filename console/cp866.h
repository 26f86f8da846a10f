// Code page 866 inside the console layer: everything of console866/cp866.h,
// and UTF-8 encoding and the one glyph encoder, with which the terminal
// bridge and the renderer show code page 866 bytes on a UTF-8 terminal.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "console866/cp866.h"  // IWYU pragma: export

namespace console {

// The most bytes encode_utf8 writes: every glyph lies below 0x10000.
inline constexpr std::size_t longest_utf8_glyph = 3;
static_assert(std::all_of(cp866_glyphs.begin(), cp866_glyphs.end(),
                          [](char32_t glyph) { return glyph < 0x10000; }));

// Writes the UTF-8 form of a code point (below 0x10000) and returns its
// length in bytes, at most longest_utf8_glyph.
constexpr std::size_t encode_utf8(char32_t code_point, std::uint8_t* out)
{
    if (code_point < 0x80) {
        out[0] = static_cast<std::uint8_t>(code_point);
        return 1;
    }
    if (code_point < 0x800) {
        out[0] = static_cast<std::uint8_t>(0xC0 | (code_point >> 6));
        out[1] = static_cast<std::uint8_t>(0x80 | (code_point & 0x3F));
        return 2;
    }
    out[0] = static_cast<std::uint8_t>(0xE0 | (code_point >> 12));
    out[1] = static_cast<std::uint8_t>(0x80 | ((code_point >> 6) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | (code_point & 0x3F));
    return 3;
}

// Writes the UTF-8 form of the glyph the PC's display shows for a byte (room
// for longest_utf8_glyph) and returns its length: printable ASCII is itself,
// every control code and 127 its PC glyph, and the rest their characters.
constexpr std::size_t encode_glyph(std::uint8_t byte, std::uint8_t* out)
{
    constexpr std::uint8_t first_printable_ascii = 0x20;
    constexpr std::uint8_t last_printable_ascii = 0x7E;
    if (byte >= first_printable_ascii && byte <= last_printable_ascii) {
        *out = byte;
        return 1;
    }
    return encode_utf8(cp866_glyphs[byte], out);
}

}  // namespace console
