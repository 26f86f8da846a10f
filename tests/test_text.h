// Texts for the unit tests: a std::string seen as a console text, bytes that
// differ from their neighbours, and the screen's erase.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console866/text.h"

namespace test_support {

// A view of bytes that live elsewhere; it holds nothing itself.
inline console::text_view view_of(std::string_view bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()),
            static_cast<std::uint16_t>(bytes.size())};
}

// Bytes that differ from their neighbours, so a piece out of place shows.
inline std::string numbered_bytes(std::size_t length)
{
    std::string bytes;
    for (std::size_t index = 0; index < length; ++index)
        bytes += static_cast<char>('a' + index % 26);
    return bytes;
}

// What the screen sends to erase the terminal: first the modes it relies on
// (the whole screen as scroll region, origin mode off, insert mode off,
// autowrap on, the cursor shown, ASCII in G0 and selected), then the default
// colours, the cursor home and the erase itself.
inline const std::string full_erase =
    "\x1b[r\x1b[?6l\x1b[4l\x1b[?7h\x1b[?25h\x1b(B\x0f\x1b[0m\x1b[H\x1b[2J";

}  // namespace test_support
