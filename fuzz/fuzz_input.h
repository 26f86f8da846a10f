// What the fuzz targets share: a reader that takes the fuzz input apart from
// the front, and the way a broken property stops the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fuzz {

// Takes values from the front of the input; past its end every value is 0.
class input_reader {
  public:
    input_reader(const std::uint8_t* bytes, std::size_t length) : bytes_(bytes), length_(length) {}

    bool at_end() const { return at_ == length_; }
    std::size_t left() const { return length_ - at_; }

    std::uint8_t byte()
    {
        if (at_ == length_)
            return 0;
        return bytes_[at_++];
    }

    std::int16_t int16()
    {
        const unsigned low = byte();
        const unsigned high = byte();
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
    }

    std::int32_t int32()
    {
        std::uint32_t bits = 0;
        for (int shift = 0; shift < 32; shift += 8)
            bits |= static_cast<std::uint32_t>(byte()) << shift;
        return static_cast<std::int32_t>(bits);
    }

    // Up to `count` bytes (fewer at the end of the input).
    std::vector<std::uint8_t> bytes(std::size_t count)
    {
        if (count > left())
            count = left();
        std::vector<std::uint8_t> taken(bytes_ + at_, bytes_ + at_ + count);
        at_ += count;
        return taken;
    }

    // Everything not taken yet.
    std::vector<std::uint8_t> rest() { return bytes(left()); }

  private:
    const std::uint8_t* bytes_;
    std::size_t length_;
    std::size_t at_ = 0;
};

inline void print_bytes(const char* name, const std::uint8_t* bytes, std::size_t length)
{
    std::fprintf(stderr, "%s (%zu bytes):", name, length);
    for (std::size_t index = 0; index < length; ++index)
        std::fprintf(stderr, " %02X", bytes[index]);
    std::fprintf(stderr, "\n");
}

inline void print_bytes(const char* name, const std::vector<std::uint8_t>& bytes)
{
    print_bytes(name, bytes.data(), bytes.size());
}

// A property that does not hold: says which, and stops the run so that
// libFuzzer keeps the input.
[[noreturn]] inline void broken(const char* what)
{
    std::fprintf(stderr, "PROPERTY BROKEN: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

inline void require(bool holds, const char* what)
{
    if (!holds)
        broken(what);
}

}  // namespace fuzz
