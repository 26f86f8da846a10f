// Finding the first byte of a kind in a buffer, eight bytes at a time: the
// input operations look for the line end, the end-of-input mark and the
// first byte that is no blank this way instead of byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace console {

// The index of the first byte of `bytes[0, length)` that is `first` or
// `second`; `length` when there is none.
std::size_t find_either_byte(const std::uint8_t* bytes, std::size_t length, std::uint8_t first,
                             std::uint8_t second);

// The index of the first byte of `bytes[0, length)` above `ceiling` (which is
// below 128) or equal to `mark`, compared as unsigned; `length` when there is
// none.
std::size_t find_above_or_byte(const std::uint8_t* bytes, std::size_t length, std::uint8_t ceiling,
                               std::uint8_t mark);

}  // namespace console
