#include "console/number_syntax.h"

namespace console {
namespace {

constexpr int digit_value(std::uint8_t byte, unsigned base)
{
    int value = -1;
    if (byte >= '0' && byte <= '9')
        value = byte - '0';
    else if (byte >= 'A' && byte <= 'F')
        value = byte - 'A' + 10;
    else if (byte >= 'a' && byte <= 'f')
        value = byte - 'a' + 10;
    return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

}  // namespace

std::optional<std::int32_t> parse_integer(const std::uint8_t* token, std::uint16_t length)
{
    std::uint16_t at = 0;
    bool negative = false;
    if (at < length && (token[at] == '+' || token[at] == '-')) {
        negative = token[at] == '-';
        ++at;
    }
    unsigned base = 10;
    if (at < length && token[at] == '$') {
        base = 16;
        ++at;
    }
    if (at == length)
        return std::nullopt;  // a sign or a `$` with no digit

    // The magnitude is gathered in 64 bits and checked after every digit, so
    // no token length can overflow it.
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
    std::uint64_t magnitude = 0;
    for (; at < length; ++at) {
        const int digit = digit_value(token[at], base);
        if (digit < 0)
            return std::nullopt;
        magnitude = magnitude * base + static_cast<unsigned>(digit);
        if (magnitude > limit)
            return std::nullopt;
    }

    // Negation in unsigned arithmetic: -2147483648 and -$80000000 stay safe.
    auto bits = static_cast<std::uint32_t>(magnitude);
    if (negative)
        bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
}

}  // namespace console
