#include "console/text_scan.h"

#include <bit>
#include <cstring>

namespace console {
namespace {

using word = std::uint64_t;

constexpr std::size_t word_size = sizeof(word);
constexpr word low_bits = 0x0101010101010101u;   // 1 in every byte
constexpr word low_seven = 0x7F7F7F7F7F7F7F7Fu;  // 127 in every byte
constexpr word high_bits = 0x8080808080808080u;  // 128 in every byte

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "the byte order decides which marked byte comes first");

constexpr word every_byte(std::uint8_t byte) { return low_bits * byte; }

// The high bit of every byte of `value` that is 0, and no other bit. Each
// byte is worked on with no carry into its neighbour, so the marks are exact.
constexpr word zero_bytes(word value)
{
    return ~(((value & low_seven) + low_seven) | value) & high_bits;
}

// The high bit of every byte of `value` above `ceiling` (below 128): adding
// 127 - ceiling to its low seven bits carries into its high bit exactly then,
// and a byte from 128 up has that bit already.
constexpr word bytes_above(word value, std::uint8_t ceiling)
{
    return (((value & low_seven) + every_byte(static_cast<std::uint8_t>(127 - ceiling))) | value) &
           high_bits;
}

static_assert(zero_bytes(0x00FF0180'7F000A01u) == 0x8000000000800000u);
static_assert(bytes_above(0x2021FF80'0020411Fu, 32) == 0x0080808000008000u);

word load(const std::uint8_t* bytes)
{
    word value;
    std::memcpy(&value, bytes, word_size);
    return value;
}

// The index within its word of the first byte whose high bit `marks` has.
std::size_t first_marked(word marks)
{
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    else
        return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
}

// Walks whole words with `marks_of`, the rest byte by byte with `is_marked`.
template <typename word_marks, typename byte_test>
std::size_t find_first(const std::uint8_t* bytes, std::size_t length, word_marks marks_of,
                       byte_test is_marked)
{
    std::size_t at = 0;
    for (; at + word_size <= length; at += word_size)
        if (const word marks = marks_of(load(bytes + at)); marks != 0)
            return at + first_marked(marks);
    for (; at < length; ++at)
        if (is_marked(bytes[at]))
            return at;
    return length;
}

}  // namespace

std::size_t find_either_byte(const std::uint8_t* bytes, std::size_t length, std::uint8_t first,
                             std::uint8_t second)
{
    const word firsts = every_byte(first);
    const word seconds = every_byte(second);
    return find_first(
        bytes, length,
        [=](word value) { return zero_bytes(value ^ firsts) | zero_bytes(value ^ seconds); },
        [=](std::uint8_t byte) { return byte == first || byte == second; });
}

std::size_t find_above_or_byte(const std::uint8_t* bytes, std::size_t length, std::uint8_t ceiling,
                               std::uint8_t mark)
{
    const word marks = every_byte(mark);
    return find_first(
        bytes, length,
        [=](word value) { return bytes_above(value, ceiling) | zero_bytes(value ^ marks); },
        [=](std::uint8_t byte) { return byte > ceiling || byte == mark; });
}

}  // namespace console
