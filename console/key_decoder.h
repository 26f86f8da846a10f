// Turns the bytes a terminal sends for keys into key codes: code page 866
// characters, control codes, Ctrl-Break, and the named keys (console866/keys.h)
// from the escape sequences of xterm, the Linux console, urxvt, tmux and
// screen. A sequence of any other key is dropped whole.
#pragma once

#include <cstdint>

#include "console/cp866.h"
#include "console866/keys.h"

namespace console {

// A key code 0 to 255, a named key, or one of these.
inline constexpr int no_key = -1;           // the bytes so far make no key (yet)
inline constexpr int ctrl_break_key = 256;  // Ctrl-\, which stands in for Ctrl-Break

static_assert(ctrl_break_key < first_named_key);

struct key_decoder {
    enum class state : std::uint8_t {
        ground,
        escape,              // an Esc: a key of its own unless a sequence follows at once
        control_sequence,    // ESC [ and its parameters, up to a final byte
        linux_function_key,  // ESC [ [ and one more byte
        single_shift,        // ESC O, perhaps a modifier, and a final byte
        utf8,                // inside a multi-byte character
    };
    static constexpr std::uint8_t max_parameters = 2;
    state current = state::ground;
    bool dropping = false;  // the character being gathered came with Alt
    // The sequence holds a byte that no key's sequence has: it makes no key.
    bool unknown = false;
    std::uint8_t parameter_count = 0;  // parameters begun (ESC [ 1 ; 5 A has two)
    std::uint16_t parameters[max_parameters] = {};
    // A byte can complete two keys (an Esc, then the control code after it):
    // the second waits here.
    int queued_key = no_key;
    utf8_decoder character;
};

// Feeds one byte; returns the key it completes, or no_key. When it completes
// two, the second is left for take_queued_key.
int decode_key_byte(key_decoder& decoder, std::uint8_t byte);

// The key that the last byte completed after the one decode_key_byte
// returned, or no_key; taken once.
int take_queued_key(key_decoder& decoder);

// True after a lone Esc, which may begin an escape sequence: the caller waits
// a short time for more before calling decode_key_timeout.
bool key_awaits_more(const key_decoder& decoder);

// No byte followed a lone Esc in time: it is the Esc key (27).
int decode_key_timeout(key_decoder& decoder);

}  // namespace console
