#include "console/key_decoder.h"

#include "console/control_bytes.h"
#include "console/cp866.h"

namespace console {
namespace {

using state = key_decoder::state;

constexpr std::uint8_t quit_byte = 28;  // Ctrl-\ .

// A typed character becomes its code page 866 code; one without a code, and
// one whose code would be a control code below 32 (the PC glyphs), is
// dropped. The glyph of 127 stays 127, which the line editor takes as a
// character like any other.
int key_for_character(char32_t code_point)
{
    const int code = cp866_from_unicode(code_point);
    return code >= first_printable ? code : no_key;
}

// A byte that ends an escape sequence: the final byte of ESC [ ... and the
// byte after ESC O or ESC [ [.
constexpr bool is_final_byte(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

int key_for_single_byte(std::uint8_t byte) { return byte == delete_code ? backspace : byte; }

// Starts a character at a byte of 0x80 or above; false for one that can't lead.
bool start_character(key_decoder& decoder, std::uint8_t byte, bool dropping)
{
    if (feed_utf8(decoder.character, byte) != utf8_step::pending)
        return false;
    decoder.current = state::utf8;
    decoder.dropping = dropping;
    return true;
}

int decode_in_ground(key_decoder& decoder, std::uint8_t byte)
{
    if (byte == escape) {
        decoder.current = state::escape;
        return no_key;
    }
    if (byte < 0x80)
        return key_for_single_byte(byte);
    start_character(decoder, byte, false);  // a stray byte that leads nothing is dropped
    return no_key;
}

}  // namespace

int decode_key_byte(key_decoder& decoder, std::uint8_t byte)
{
    // Ctrl-Break wins over whatever it interrupts.
    if (byte == quit_byte) {
        decoder = {};
        return ctrl_break_key;
    }
    switch (decoder.current) {
    case state::ground:
        return decode_in_ground(decoder, byte);

    case state::escape:
        if (byte == '[') {
            decoder.current = state::sequence_start;
        } else if (byte == 'O') {
            decoder.current = state::single_shift;
        } else if (byte == escape) {
            // Esc pressed twice: the first is a key, the second may begin a sequence.
            return escape;
        } else if (byte >= 0x80) {
            if (!start_character(decoder, byte, true))
                decoder.current = state::ground;
        } else {
            decoder.current = state::ground;  // Alt and a key: nothing
        }
        return no_key;

    case state::sequence_start:
        if (byte == '[') {
            decoder.current = state::bracketed_final;
            return no_key;
        }
        decoder.current = state::control_sequence;
        [[fallthrough]];
    case state::control_sequence:
        if (is_final_byte(byte)) {
            decoder.current = state::ground;
        } else if (byte < 0x20 || byte > 0x7E) {
            // Not part of any sequence: the sequence is dropped, the byte counts.
            decoder.current = state::ground;
            return decode_in_ground(decoder, byte);
        }
        return no_key;

    case state::bracketed_final:
    case state::single_shift:
        decoder.current = state::ground;
        // Only a final byte ends the sequence; any other cuts it short and counts.
        if (is_final_byte(byte))
            return no_key;
        return decode_in_ground(decoder, byte);

    case state::utf8:
        switch (feed_utf8(decoder.character, byte)) {
        case utf8_step::pending:
            return no_key;
        case utf8_step::cut_short:
            decoder.current = state::ground;  // a character cut short is dropped
            return decode_in_ground(decoder, byte);
        case utf8_step::character:
            decoder.current = state::ground;
            return decoder.dropping ? no_key : key_for_character(decoder.character.code_point);
        case utf8_step::malformed:
            decoder.current = state::ground;
            return no_key;
        }
        return no_key;
    }
    return no_key;
}

bool key_awaits_more(const key_decoder& decoder)
{
    // Only a lone Esc waits for a time limit: a sequence once begun is waited
    // for to its end, so that none of its bytes can reach a line.
    return decoder.current == state::escape;
}

int decode_key_timeout(key_decoder& decoder)
{
    if (!key_awaits_more(decoder))
        return no_key;
    decoder.current = state::ground;
    return escape;
}

}  // namespace console
