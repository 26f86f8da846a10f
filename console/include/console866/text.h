// Texts of the console layer: code page 866 bytes with their length.
#pragma once

#include <array>
#include <cstdint>

namespace console {

// A read-only run of code page 866 bytes: a literal, or the contents of a
// short_text.
struct text_view {
    const std::uint8_t* bytes = nullptr;
    std::uint16_t length = 0;
};

// A string of 0 to 255 bytes with its length kept beside it.
struct short_text {
    static constexpr std::uint8_t capacity = 255;

    std::uint8_t length = 0;
    std::array<std::uint8_t, capacity> bytes{};

    constexpr operator text_view() const { return {bytes.data(), length}; }
};

// True exactly when both texts have the same length and the same byte at
// every position: case and blanks count.
constexpr bool text_equals(text_view left, text_view right)
{
    if (left.length != right.length)
        return false;
    for (std::uint16_t index = 0; index < left.length; ++index)
        if (left.bytes[index] != right.bytes[index])
            return false;
    return true;
}

}  // namespace console
