// What the screen benchmarks type at array_sum and the texts it answers
// with: the numbers typed, the prompt for each and the listing's fields.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// The i-th number typed (from 1): widths of one to four characters, both
// signs.
inline int typed_value(int i)
{
    const int value = i * 259 % 2000 - 1000;
    return i % 7 == 0 ? value / 100 : value;
}

inline std::string decimal(long value) { return std::to_string(value); }

// The prompt for the i-th number.
inline std::string prompt(int i) { return "A [ " + decimal(i) + " ] = "; }

// A value as the listing shows it: right-aligned in `width` characters.
inline std::string field(long value, std::size_t width)
{
    std::string text = decimal(value);
    if (text.size() < width)
        text.insert(0, width - text.size(), ' ');
    return text;
}

}  // namespace bench
