// The syntax of an integer token: an optional sign, then decimal digits or
// `$` and hexadecimal digits.
#pragma once

#include <cstdint>
#include <optional>

namespace console {

// The value of a whole token, or nothing when the token is no valid number.
// Decimal values must lie in the 32-bit signed range; hexadecimal ones may
// have up to 8 significant digits and are read as two's complement.
std::optional<std::int32_t> parse_integer(const std::uint8_t* token, std::uint16_t length);

}  // namespace console
