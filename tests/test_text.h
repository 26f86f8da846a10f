// Texts for the unit tests: a std::string seen as a console text, and bytes
// that differ from their neighbours.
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

}  // namespace test_support
