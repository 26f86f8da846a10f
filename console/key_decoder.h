// Turns the bytes a terminal sends for keys into the key codes of the line
// editor: code page 866 characters, control codes, Ctrl-Break; escape
// sequences of function, cursor and editing keys are dropped whole.
#pragma once

#include <cstdint>

#include "console/cp866.h"

namespace console {

// A key code 0 to 255, or one of these.
inline constexpr int no_key = -1;           // the bytes so far make no key (yet)
inline constexpr int ctrl_break_key = 256;  // Ctrl-\, which stands in for Ctrl-Break

struct key_decoder {
    enum class state : std::uint8_t {
        ground,
        escape,            // an Esc: a key of its own unless a sequence follows at once
        sequence_start,    // ESC [
        control_sequence,  // ESC [ ... up to a final byte
        bracketed_final,   // ESC [ [ and one more byte (a Linux console function key)
        single_shift,      // ESC O and one more byte
        utf8,              // inside a multi-byte character
    };
    state current = state::ground;
    bool dropping = false;  // the character being gathered came with Alt
    utf8_decoder character;
};

// Feeds one byte; returns the key it completes, or no_key.
int decode_key_byte(key_decoder& decoder, std::uint8_t byte);

// True after a lone Esc, which may begin an escape sequence: the caller waits
// a short time for more before calling decode_key_timeout.
bool key_awaits_more(const key_decoder& decoder);

// No byte followed a lone Esc in time: it is the Esc key (27).
int decode_key_timeout(key_decoder& decoder);

}  // namespace console
