// The keys a screen program takes one at a time (wait_for_key): a code page
// 866 character or control code 0 to 255, or a named key. A named key's
// value lies above 255, so it can never be taken for a character; Shift,
// Alt and Ctrl are bits added to it where the terminal tells them.
//
//     const int key = wait_for_key();
//     if (key == key_up) ...                 // the Up arrow, no modifier
//     if (key == (key_ctrl | key_right)) ... // Ctrl and Right
//     if (named_key_of(key) == function_key(5)) ... // F5, any modifiers
#pragma once

namespace console {

inline constexpr int first_named_key = 0x200;

inline constexpr int key_up = first_named_key + 1;
inline constexpr int key_down = first_named_key + 2;
inline constexpr int key_left = first_named_key + 3;
inline constexpr int key_right = first_named_key + 4;
inline constexpr int key_home = first_named_key + 5;
inline constexpr int key_end = first_named_key + 6;
inline constexpr int key_page_up = first_named_key + 7;
inline constexpr int key_page_down = first_named_key + 8;
inline constexpr int key_insert = first_named_key + 9;
inline constexpr int key_delete = first_named_key + 10;
inline constexpr int key_f1 = first_named_key + 11;  // F1 to F12 follow one another
inline constexpr int key_f12 = key_f1 + 11;

// The modifiers, added to a named key.
inline constexpr int key_shift = 0x1000;
inline constexpr int key_alt = 0x2000;
inline constexpr int key_ctrl = 0x4000;
inline constexpr int key_modifiers = key_shift | key_alt | key_ctrl;

// F1 to F12 by number.
constexpr int function_key(int number) { return key_f1 + number - 1; }

// True for a named key, with or without modifiers.
constexpr bool is_named_key(int key) { return key > first_named_key; }

// A named key without its modifiers; a character stays as it is.
constexpr int named_key_of(int key) { return is_named_key(key) ? key & ~key_modifiers : key; }

static_assert(key_f12 < key_shift, "the modifier bits lie above every named key");
static_assert(function_key(12) == key_f12);

}  // namespace console
