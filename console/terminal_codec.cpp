#include "console/terminal_codec.h"

#include "console/control_bytes.h"
#include "console/cp866.h"

namespace console {
namespace {

constexpr std::uint8_t replacement = '?';

// The control codes that keep their effect on a terminal.
constexpr bool passes_as_control(std::uint8_t byte)
{
    return byte == bell || byte == backspace || byte == tab || byte == line_feed ||
           byte == carriage_return;
}

// True for a character typed as the PC glyph of a control code (☺, ♪, ◙,
// →, ⌂ ...): typed text must never become a line end, an end of input or
// any other control code, so it is taken as a character without a code.
constexpr bool is_control_glyph(char32_t code_point, int byte)
{
    return code_point >= 0x80 && ((byte >= 0 && byte < first_printable) || byte == delete_code);
}

std::size_t put_code_point(char32_t code_point, std::uint8_t* out)
{
    const int byte = cp866_from_unicode(code_point);
    if (byte < 0 || is_control_glyph(code_point, byte)) {
        *out = replacement;
        return 1;
    }
    if (byte == line_feed) {  // a typed line ends in CR LF, as the streams expect
        out[0] = carriage_return;
        out[1] = line_feed;
        return 2;
    }
    *out = static_cast<std::uint8_t>(byte);
    return 1;
}

static_assert(is_control_glyph(U'→', cp866_from_unicode(U'→')) &&
              is_control_glyph(U'⌂', cp866_from_unicode(U'⌂')) &&
              !is_control_glyph(U'\x1A', end_of_input_mark) && !is_control_glyph(U'м', 0xAC));

}  // namespace

std::size_t encode_for_terminal(const std::uint8_t* bytes, std::size_t length, std::uint8_t* out)
{
    std::size_t made = 0;
    for (std::size_t index = 0; index < length; ++index) {
        const std::uint8_t byte = bytes[index];
        if (passes_as_control(byte))
            out[made++] = byte;
        else
            made += encode_glyph(byte, out + made);
    }
    return made;
}

std::size_t decode_terminal_input(utf8_decoder& decoder, const std::uint8_t* bytes,
                                  std::size_t length, std::uint8_t* out)
{
    std::size_t made = 0;
    for (std::size_t index = 0; index < length; ++index) {
        utf8_step step = feed_utf8(decoder, bytes[index]);
        if (step == utf8_step::cut_short) {
            // The broken sequence is lost; the byte starts afresh.
            out[made++] = replacement;
            step = feed_utf8(decoder, bytes[index]);
        }
        if (step == utf8_step::character)
            made += put_code_point(decoder.code_point, out + made);
        else if (step == utf8_step::malformed)
            out[made++] = replacement;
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
