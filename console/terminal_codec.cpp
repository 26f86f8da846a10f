#include "terminal_codec.h"

#include "cp866.h"

namespace console {
namespace {

constexpr std::uint8_t replacement = '?';

// The control codes that keep their effect on a terminal.
constexpr bool passes_as_control(std::uint8_t byte)
{
    return byte == 7 || byte == 8 || byte == 9 || byte == 10 || byte == 13;
}

std::size_t put_code_point(char32_t code_point, std::uint8_t* out)
{
    const int byte = cp866_from_unicode(code_point);
    if (byte < 0) {
        *out = replacement;
        return 1;
    }
    if (byte == 10) {  // a typed line ends in CR LF, as the streams expect
        out[0] = 13;
        out[1] = 10;
        return 2;
    }
    *out = static_cast<std::uint8_t>(byte);
    return 1;
}

}  // namespace

std::size_t encode_for_terminal(const std::uint8_t* bytes, std::size_t length, std::uint8_t* out)
{
    std::size_t made = 0;
    for (std::size_t index = 0; index < length; ++index) {
        const std::uint8_t byte = bytes[index];
        if ((byte >= 32 && byte < 127) || passes_as_control(byte))
            out[made++] = byte;
        else
            made += encode_utf8(cp866_glyphs[byte], out + made);
    }
    return made;
}

std::size_t decode_terminal_input(utf8_decoder& decoder, const std::uint8_t* bytes,
                                  std::size_t length, std::uint8_t* out)
{
    std::size_t made = 0;
    for (std::size_t index = 0; index < length; ++index) {
        const std::uint8_t byte = bytes[index];
        if (decoder.bytes_missing > 0) {
            if ((byte & 0xC0) == 0x80) {
                decoder.code_point = (decoder.code_point << 6) | (byte & 0x3F);
                if (--decoder.bytes_missing == 0) {
                    const bool well_formed =
                        decoder.code_point >= decoder.smallest &&
                        !(decoder.code_point >= 0xD800 && decoder.code_point <= 0xDFFF);
                    if (well_formed)
                        made += put_code_point(decoder.code_point, out + made);
                    else
                        out[made++] = replacement;
                }
                continue;
            }
            // A sequence cut short: it is lost, the byte starts afresh.
            decoder.bytes_missing = 0;
            out[made++] = replacement;
        }
        if (byte < 0x80) {
            made += put_code_point(byte, out + made);
        } else if (byte >= 0xC2 && byte <= 0xDF) {
            decoder = {static_cast<char32_t>(byte & 0x1F), 0x80, 1};
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            decoder = {static_cast<char32_t>(byte & 0x0F), 0x800, 2};
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            decoder = {static_cast<char32_t>(byte & 0x07), 0x10000, 3};
        } else {
            out[made++] = replacement;
        }
    }
    return made;
}

std::size_t finish_terminal_input(utf8_decoder& decoder, std::uint8_t* out)
{
    if (decoder.bytes_missing == 0)
        return 0;
    decoder.bytes_missing = 0;
    *out = replacement;
    return 1;
}

}  // namespace console
