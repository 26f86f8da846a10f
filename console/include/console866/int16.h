// The programs' one number type: 16 bits, wrapping modulo 65536.
#pragma once

#include <cstdint>

namespace console {

using int16 = std::int16_t;

// A value read is kept by its low 16 bits, as two's complement, with no range
// check: 65537 is kept as 1, 40000 as -25536.
constexpr int16 low_16_bits(std::int32_t value)
{
    return static_cast<int16>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value)));
}

// The sum of two 16-bit values, wrapping modulo 65536: 32767 + 1 is -32768.
constexpr int16 wrapping_sum(int16 left, int16 right)
{
    return low_16_bits(static_cast<std::int32_t>(left) + right);
}

static_assert(low_16_bits(65537) == 1 && low_16_bits(40000) == -25536);
static_assert(low_16_bits(70000) == 4464 && low_16_bits(-2147483647 - 1) == 0);
static_assert(wrapping_sum(32767, 1) == -32768);

}  // namespace console
