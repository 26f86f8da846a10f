// The screen: a program that calls start_screen (after start_program) works
// on the terminal directly, as a text screen of the terminal's size with a
// line editor for its input. Both standard streams then read the keyboard
// and write at the screen's cursor, whatever standard input and output are;
// Ctrl-\ is Ctrl-Break and ends the program, which writes "^C". A program
// may also place the cursor, colour its text and take single keys.
#pragma once

#include <cstdint>

#include "console866/frame.h"
#include "console866/keys.h"  // IWYU pragma: export

namespace console {

// Takes the terminal as keyboard and screen, in raw mode until the program
// ends, and rebinds both standard streams to it. Without a terminal the
// program stops with run-time error 152 before writing anything, as where
// the terminal refuses raw mode, and with error 8 when the memory for a
// screen of the terminal's size can't be had.
void start_screen(source_place place = source_place::here());

// Every cell becomes a blank in attribute 07h; the cursor goes to the top
// left.
void clear_screen();

// Placing, colours and single keys. Each call below first puts on the
// screen what the program has written and not yet ended with finish_write or
// end_line, so that it lands where and as it was written. The terminal shows
// a change at the next output, the next wait for a key, or the end.

// Puts the cursor at a place, counted from 1 (column 1 the left edge, row 1
// the top); a place off the screen is taken as the nearest cell on it.
void move_cursor(int column, int row);
// Where the cursor stands, counted from 1.
int cursor_column();
int cursor_row();

// The cells from the cursor to the end of its row become blanks in the text
// attribute; the cursor stays.
void clear_to_line_end();

// The PC attribute byte: bits 0-3 the foreground (16 colours), bits 4-6
// the background (8 colours), bit 7 blink. Every character written and
// every cell cleared or scrolled in from then on takes it; start_screen sets
// 07h, grey on black, which the terminal shows in its own default colours.
void set_text_attribute(std::uint8_t attribute);
std::uint8_t text_attribute();

// Waits for one key and gives it without echo: a code page 866 character
// or control code (Enter is 13, Backspace 8, Esc 27), or a named key
// (console866/keys.h). The wait is the line editor's: a stop and continue
// or a resize repaints the screen and the wait goes on; Ctrl-Break (Ctrl-\),
// a break signal or a hang-up ends the program as it does during a line.
int wait_for_key();
// True when a key is there for wait_for_key to take without waiting. It
// looks without waiting, but after a lone Esc it waits the short time that
// tells the Esc key from the start of a named key's sequence.
bool key_is_waiting();

}  // namespace console
