#include "console/key_decoder.h"

#include <array>

#include "console/control_bytes.h"
#include "console/cp866.h"

namespace console {
namespace {

using state = key_decoder::state;

// A parameter larger than any key's number is kept at this.
constexpr std::uint16_t largest_parameter = 9999;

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
// byte after ESC O or ESC [ [. urxvt ends the sequences of its editing and
// function keys with Shift in '$', which is an intermediate byte elsewhere;
// no key sends '$' as one, so here it ends a sequence too.
constexpr bool is_final_byte(std::uint8_t byte)
{
    return (byte >= 0x40 && byte <= 0x7E) || byte == '$';
}

int key_for_single_byte(std::uint8_t byte) { return byte == delete_code ? backspace : byte; }

// The modifiers of xterm's parameter: 1 plus the sum of Shift 1, Alt 2,
// Ctrl 4 and Meta 8, which is taken as Alt. 0 is no parameter; -1 for a
// value no terminal sends.
int modifiers_of_parameter(unsigned parameter)
{
    if (parameter <= 1)
        return 0;
    if (parameter > 16)
        return -1;
    const unsigned bits = parameter - 1;
    return ((bits & 1) != 0 ? key_shift : 0) | ((bits & 2) != 0 || (bits & 8) != 0 ? key_alt : 0) |
           ((bits & 4) != 0 ? key_ctrl : 0);
}

// A named key with modifiers, or no_key when the modifier parameter is one
// no terminal sends.
int with_modifiers(int key, int modifiers, unsigned modifier_parameter)
{
    const int told = modifiers_of_parameter(modifier_parameter);
    return told < 0 ? no_key : key | modifiers | told;
}

// The keys ended by a letter: ESC [ letter, ESC [ 1 ; modifier letter, and
// ESC O letter. urxvt sends Shift with an arrow as ESC [ and a small letter,
// Ctrl with an arrow as ESC O and a small letter.
struct letter_key {
    std::uint8_t final;
    int key;
    int with_control_sequence;  // the modifiers when it comes after ESC [
    int with_single_shift;      // the modifiers when it comes after ESC O
};
constexpr letter_key letter_keys[] = {
    {'A', key_up, 0, 0},
    {'B', key_down, 0, 0},
    {'C', key_right, 0, 0},
    {'D', key_left, 0, 0},
    {'H', key_home, 0, 0},
    {'F', key_end, 0, 0},
    {'P', key_f1, 0, 0},
    {'Q', function_key(2), 0, 0},
    {'R', function_key(3), 0, 0},
    {'S', function_key(4), 0, 0},
    {'a', key_up, key_shift, key_ctrl},
    {'b', key_down, key_shift, key_ctrl},
    {'c', key_right, key_shift, key_ctrl},
    {'d', key_left, key_shift, key_ctrl},
};

// The keys of ESC [ number ~: the editing keys (Home and End as the Linux
// console, tmux and screen send them, and as urxvt does), and the function
// keys (F1 to F4 as urxvt sends them). urxvt and the Linux console send
// Shift with F3 to F10 as numbers of their own.
struct numbered_key {
    std::uint8_t number;
    int key;
};
constexpr numbered_key numbered_keys[] = {
    {1, key_home},
    {2, key_insert},
    {3, key_delete},
    {4, key_end},
    {5, key_page_up},
    {6, key_page_down},
    {7, key_home},
    {8, key_end},
    {11, function_key(1)},
    {12, function_key(2)},
    {13, function_key(3)},
    {14, function_key(4)},
    {15, function_key(5)},
    {17, function_key(6)},
    {18, function_key(7)},
    {19, function_key(8)},
    {20, function_key(9)},
    {21, function_key(10)},
    {23, function_key(11)},
    {24, function_key(12)},
    {25, key_shift | function_key(3)},
    {26, key_shift | function_key(4)},
    {28, key_shift | function_key(5)},
    {29, key_shift | function_key(6)},
    {31, key_shift | function_key(7)},
    {32, key_shift | function_key(8)},
    {33, key_shift | function_key(9)},
    {34, key_shift | function_key(10)},
};

// The final bytes that end ESC [ number: '~' as everyone sends it, and
// urxvt's modifiers in the final byte.
struct numbered_final {
    std::uint8_t final;
    int modifiers;
};
constexpr numbered_final numbered_finals[] = {
    {'~', 0},
    {'$', key_shift},
    {'^', key_ctrl},
    {'@', key_ctrl | key_shift},
};

// The Linux console's F1 to F5: ESC [ [ and A to E.
constexpr std::uint8_t linux_f1_final = 'A';
constexpr int linux_function_keys = 5;

const letter_key* find_letter_key(std::uint8_t final)
{
    for (const letter_key& entry : letter_keys)
        if (entry.final == final)
            return &entry;
    return nullptr;
}

int numbered_key_of(std::uint16_t number)
{
    for (const numbered_key& entry : numbered_keys)
        if (entry.number == number)
            return entry.key;
    return no_key;
}

const numbered_final* find_numbered_final(std::uint8_t final)
{
    for (const numbered_final& entry : numbered_finals)
        if (entry.final == final)
            return &entry;
    return nullptr;
}

// The key of ESC [ parameters final, or no_key for a sequence of no key.
int key_for_control_sequence(const key_decoder& decoder, std::uint8_t final)
{
    const unsigned first = decoder.parameter_count > 0 ? decoder.parameters[0] : 0;
    const unsigned modifier = decoder.parameter_count > 1 ? decoder.parameters[1] : 0;
    if (const numbered_final* ending = find_numbered_final(final)) {
        const int key = numbered_key_of(decoder.parameters[0]);
        if (decoder.parameter_count == 0 || key == no_key)
            return no_key;
        // urxvt's modifiers come in the final byte, xterm's in a parameter.
        if (ending->modifiers != 0 && decoder.parameter_count > 1)
            return no_key;
        return with_modifiers(key, ending->modifiers, modifier);
    }
    const letter_key* entry = find_letter_key(final);
    if (entry == nullptr)
        return no_key;
    // A letter key takes no number; xterm puts 1 before its modifier.
    if (first > 1 || (entry->with_control_sequence != 0 && decoder.parameter_count > 0))
        return no_key;
    return with_modifiers(entry->key, entry->with_control_sequence, modifier);
}

// The key of ESC O parameters final. An older xterm sends the modifier as
// the only parameter (ESC O 2 P for Shift and F1).
int key_for_single_shift(const key_decoder& decoder, std::uint8_t final)
{
    const letter_key* entry = find_letter_key(final);
    if (entry == nullptr)
        return no_key;
    if (decoder.parameter_count == 0)
        return entry->key | entry->with_single_shift;
    if (entry->with_single_shift != 0)
        return no_key;
    if (decoder.parameter_count == 1)
        return with_modifiers(entry->key, 0, decoder.parameters[0]);
    if (decoder.parameters[0] > 1)
        return no_key;
    return with_modifiers(entry->key, 0, decoder.parameters[1]);
}

// A digit or ';' of a sequence's parameters goes into them; false for any
// other byte. A third parameter makes the sequence one of no key.
bool collect_parameter(key_decoder& decoder, std::uint8_t byte)
{
    if (byte >= '0' && byte <= '9') {
        if (decoder.parameter_count == 0)
            decoder.parameter_count = 1;
        std::uint16_t& parameter = decoder.parameters[decoder.parameter_count - 1];
        const unsigned grown = parameter * 10u + (byte - '0');
        parameter =
            grown > largest_parameter ? largest_parameter : static_cast<std::uint16_t>(grown);
        return true;
    }
    if (byte == ';') {
        if (decoder.parameter_count == 0)
            decoder.parameter_count = 1;
        if (decoder.parameter_count == key_decoder::max_parameters)
            decoder.unknown = true;
        else
            decoder.parameters[decoder.parameter_count++] = 0;
        return true;
    }
    return false;
}

// A sequence begins: nothing of it gathered yet.
void begin_sequence(key_decoder& decoder, state kind)
{
    decoder.current = kind;
    decoder.unknown = false;
    decoder.parameter_count = 0;
    decoder.parameters[0] = 0;
}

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

int decode_in_escape(key_decoder& decoder, std::uint8_t byte)
{
    if (byte == '[') {
        begin_sequence(decoder, state::control_sequence);
    } else if (byte == 'O') {
        begin_sequence(decoder, state::single_shift);
    } else if (byte == escape) {
        // Esc pressed twice: the first is a key, the second may begin a sequence.
        return escape;
    } else if (byte < first_printable || byte == delete_code) {
        // An Esc, then a control key typed at once (a script, a paste): both
        // are keys, as none of them makes an Alt combination.
        decoder.current = state::ground;
        decoder.queued_key = key_for_single_byte(byte);
        return escape;
    } else if (byte >= 0x80) {
        if (!start_character(decoder, byte, true))
            decoder.current = state::ground;
    } else {
        decoder.current = state::ground;  // Alt and a key: nothing
    }
    return no_key;
}

// The escape sequences of named keys are rare beside typed characters: their
// states are compiled for size.
[[gnu::cold]] int decode_in_control_sequence(key_decoder& decoder, std::uint8_t byte)
{
    const bool nothing_yet = decoder.parameter_count == 0 && !decoder.unknown;
    if (byte == '[' && nothing_yet) {
        decoder.current = state::linux_function_key;
        return no_key;
    }
    if (collect_parameter(decoder, byte))
        return no_key;
    if (is_final_byte(byte)) {
        decoder.current = state::ground;
        return decoder.unknown ? no_key : key_for_control_sequence(decoder, byte);
    }
    if (byte < 0x20 || byte > 0x7E) {
        // Not part of any sequence: the sequence is dropped, the byte counts.
        decoder.current = state::ground;
        return decode_in_ground(decoder, byte);
    }
    // Other parameter and intermediate bytes belong to sequences of no key.
    decoder.unknown = true;
    return no_key;
}

[[gnu::cold]] int decode_in_linux_function_key(key_decoder& decoder, std::uint8_t byte)
{
    decoder.current = state::ground;
    // Only a final byte ends the sequence; any other cuts it short and counts.
    if (!is_final_byte(byte))
        return decode_in_ground(decoder, byte);
    const int number = byte - linux_f1_final;
    return number >= 0 && number < linux_function_keys ? key_f1 + number : no_key;
}

[[gnu::cold]] int decode_in_single_shift(key_decoder& decoder, std::uint8_t byte)
{
    if (collect_parameter(decoder, byte))
        return no_key;
    decoder.current = state::ground;
    // Only a final byte ends the sequence; any other cuts it short and counts.
    if (!is_final_byte(byte))
        return decode_in_ground(decoder, byte);
    return decoder.unknown ? no_key : key_for_single_shift(decoder, byte);
}

int decode_in_character(key_decoder& decoder, std::uint8_t byte)
{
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

// One function for each state, in the order of key_decoder::state.
using state_decoder = int (*)(key_decoder&, std::uint8_t);
constexpr std::array<state_decoder, 6> decode_in_state = {
    decode_in_ground,           decode_in_escape,
    decode_in_control_sequence, decode_in_linux_function_key,
    decode_in_single_shift,     decode_in_character,
};
static_assert(static_cast<std::size_t>(state::utf8) + 1 == decode_in_state.size());

}  // namespace

int decode_key_byte(key_decoder& decoder, std::uint8_t byte)
{
    // Ctrl-Break wins over whatever it interrupts.
    if (byte == ctrl_break_byte) {
        decoder = {};
        return ctrl_break_key;
    }
    return decode_in_state[static_cast<std::size_t>(decoder.current)](decoder, byte);
}

int take_queued_key(key_decoder& decoder)
{
    const int key = decoder.queued_key;
    decoder.queued_key = no_key;
    return key;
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
