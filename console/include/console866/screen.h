// The screen: a program that calls start_screen (after start_program) works
// on the terminal directly, as a text screen of the terminal's size with a
// line editor for its input. Both standard streams then read the keyboard
// and write at the screen's cursor, whatever standard input and output are;
// Ctrl-\ is Ctrl-Break and ends the program, which writes "^C".
#pragma once

#include "console866/frame.h"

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

}  // namespace console
