// The screen unit inside: a text screen of cells written at the cursor, a
// keyboard line editor, and Ctrl-Break, behind start_screen and clear_screen
// (console866/screen.h; start_screen is defined in
// console/platform/terminal_screen.cpp). After start_screen both standard
// streams read and write through it instead of descriptors 0 and 1.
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
#include "console866/screen.h"  // IWYU pragma: export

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
    void (*end_program)(std::uint16_t exit_code);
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
    // The key just before was the CR that ended the line before, and no read
    // of keys has had to wait since: an LF now belongs to it.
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

// Everything of start_screen but taking the terminal: the screen's size
// (its cells blanks in attribute 07h), both streams rebound to the screen
// unit's drivers. A break that is already pending stays so. False, with
// nothing bound, when the memory for the cells can't be had.
bool bind_screen(const screen_device& device, std::uint16_t columns, std::uint16_t rows);

// When a break is pending (break_flag): throws the waiting keys away, writes
// "^C" and CR LF at the cursor for an interrupt, and for SIGTERM, SIGHUP or
// a hang-up only CR LF, and that only when the cursor is not at the left
// edge; then ends the program with exit code 255. Acts once; the frame's
// check_io calls it too.
void break_check();

// The next key typed (a character or a named key), or no_key when the wait
// was interrupted (a break may have been flagged; the caller's break_check
// looks). The echo so far is shown before it waits. A Ctrl-Break (Ctrl-\)
// among the keys read acts at once: it notes an interrupt break, the keys
// read with it are thrown away, and no_key is returned; so the decoder's
// ctrl_break_key never comes out of here.
int next_key();

// Puts a byte of echo into the grid at the cursor; next_key shows it before
// it waits, or the program's next write does.
void echo(std::uint8_t byte);

// The drivers start_screen binds: the line editor fills standard input, the
// screen writer empties standard output onto the screen.
std::uint16_t line_editor(text_stream& stream);
std::uint16_t screen_writer(text_stream& stream);
extern const stream_driver screen_input_driver;
extern const stream_driver screen_output_driver;

}  // namespace console
