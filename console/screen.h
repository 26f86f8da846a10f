// The screen unit: a text screen of cells written at the cursor, a keyboard
// line editor, and Ctrl-Break. After start_screen both standard streams read
// and write through it instead of descriptors 0 and 1.
//
// The unit itself is portable; it reaches the keyboard and the display
// through a screen_device, which is the terminal layer in the programs and a
// fake in the tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/frame.h"
#include "console/key_decoder.h"
#include "console/screen_grid.h"
#include "console/screen_renderer.h"
#include "console/text_stream.h"

namespace console {

// What read_keys returns besides a count of bytes.
inline constexpr int keys_timed_out = 0;
inline constexpr int keys_interrupted = -1;  // a break or a repaint request woke the wait
inline constexpr int keyboard_gone = -2;     // the terminal hung up or failed

// A terminal's size in character cells; 0 where the terminal can't tell.
struct screen_size {
    std::uint16_t columns;
    std::uint16_t rows;
};

struct screen_device {
    // Reads up to `size` bytes of keys, waiting at most `timeout_ms`
    // milliseconds (-1: as long as it takes).
    int (*read_keys)(std::uint8_t* into, int size, int timeout_ms);
    // Shows bytes on the display: what the renderer made, whole.
    void (*show_bytes)(const std::uint8_t* bytes, std::size_t length);
    // Throws away the keys typed but not yet read.
    void (*discard_keys)();
    // True, once, when the display must be painted anew (after a stop or a
    // resize).
    bool (*take_repaint_request)();
    // The terminal's size now; the screen takes it before every full repaint.
    screen_size (*terminal_size)();
    // Ends the program with an exit code (the frame's halt); never returns.
    void (*stop_program)(std::uint16_t exit_code);
};

// The most characters of one input line; CR and LF follow them.
inline constexpr std::uint16_t max_line_characters = 126;

// How long a lone Esc waits for the rest of an escape sequence.
inline constexpr int escape_sequence_wait_ms = 50;

struct screen_unit {
    const screen_device* device = nullptr;
    // Set once break_check has acted: the end sequence's last flush comes
    // through break_check again and must not act a second time.
    bool break_acted_on = false;
    // Bytes of the line before, CR LF included: the recall keys' limit.
    std::uint16_t previous_line_length = 0;
    // The key just before was the CR that ended the line before; an LF now
    // belongs to it.
    bool line_ended_by_carriage_return = false;
    screen_grid grid;
    terminal_view view;
    render_output output;
    key_decoder decoder;
    // A key that key_is_waiting has decoded and wait_for_key is yet to take.
    int waiting_key = no_key;
    std::uint8_t key_bytes[64] = {};
    std::uint8_t key_count = 0;
    std::uint8_t key_position = 0;
};

extern screen_unit the_screen;

// Takes the terminal as keyboard and screen and rebinds both standard
// streams to it. Without a terminal the program stops with run-time error
// 152 before writing anything, as where the terminal refuses raw mode, and
// with io_error::not_enough_memory when the memory for a screen of the terminal's
// size can't be had. (Defined in console/platform/terminal_screen.cpp.)
void start_screen(source_place place = source_place::here());

// Everything of start_screen but taking the terminal: the screen's size
// (its cells blanks in attribute 07h), both streams rebound to the screen
// unit's drivers. A break that is already pending stays so. False, with
// nothing bound, when the memory for the cells can't be had.
bool bind_screen(const screen_device& device, std::uint16_t columns, std::uint16_t rows);

// Every cell becomes a blank in attribute 07h; the cursor goes to the top
// left.
void clear_screen();

// When a break is pending (break_flag): throws the waiting keys away, writes
// "^C" and CR LF at the cursor (not for SIGTERM, SIGHUP or a hang-up) and
// ends the program with exit code 255. Acts once; the frame's check_io
// calls it too.
void break_check();

// What a Ctrl-Break does, wherever the program is: it sets break_flag.
void screen_break_handler();

// The next key typed, or no_key when the wait was interrupted (a break may
// have been flagged; the caller's break_check looks). The echo so far is
// shown before it waits.
int next_key();

// ---------------------------------------------------------------------------
// For programs that place their text, colour it and take single keys. Each
// of these first puts on the screen what the program has written and not
// yet ended with finish_write or end_line, so that it lands where and as it
// was written. The display follows at the next output, the next wait for a
// key, or the end.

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
// (console/keys.h). The wait is the line editor's: a stop and continue or a
// resize repaints the screen and the wait goes on; Ctrl-Break (Ctrl-\), a
// break signal or a hang-up ends the program as it does during a line.
int wait_for_key();
// True when a key is there for wait_for_key to take without waiting. It
// looks without waiting, but after a lone Esc it waits the short time that
// tells the Esc key from the start of a named key's sequence.
bool key_is_waiting();
// ---------------------------------------------------------------------------

// The drivers start_screen binds: the line editor fills standard input, the
// screen writer empties standard output onto the screen.
std::uint16_t line_editor(text_stream& stream);
std::uint16_t screen_writer(text_stream& stream);
extern const stream_driver screen_input_driver;
extern const stream_driver screen_output_driver;

}  // namespace console
