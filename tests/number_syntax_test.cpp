// parse_integer on tokens that read_integer never hands it: read_integer cuts
// tokens at 32 bytes, and its tests cover the syntax itself.
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "console/number_syntax.h"

namespace {

std::optional<std::int32_t> parse(const std::string& token)
{
    return console::parse_integer(reinterpret_cast<const std::uint8_t*>(token.data()),
                                  static_cast<std::uint16_t>(token.size()));
}

TEST(ParseInteger, LongTokensNeitherOverflowNorLoseTheirValue)
{
    struct long_case {
        std::string token;
        std::optional<std::int32_t> value;
    };
    const std::string zeros(40, '0');
    const long_case cases[] = {
        {zeros + "1", 1},
        {"-" + zeros + "2147483648", -2147483647 - 1},
        {"$" + zeros + "FFFFFFFF", -1},
        {std::string(40, '9'), std::nullopt},
        {"$" + std::string(40, 'F'), std::nullopt},
        // 2^64 + 1 and 2^64 + 2: they would wrap a 64-bit magnitude to 1 and 2.
        {"18446744073709551617", std::nullopt},
        {"$10000000000000002", std::nullopt},
    };
    for (const long_case& item : cases) {
        SCOPED_TRACE(item.token);
        EXPECT_EQ(parse(item.token), item.value);
    }
}

TEST(ParseInteger, EmptyTokenIsNoNumber) { EXPECT_EQ(parse(""), std::nullopt); }

}  // namespace
