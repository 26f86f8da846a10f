// Shows a screen grid on a terminal: only the rows and cells written since it
// last looked, cursor moves as short as the terminal's known position allows,
// scrolling by the terminal's own scroll. The result is ECMA-48 bytes;
// sending them is the caller's business.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "console/screen_grid.h"

namespace console {

// What the terminal shows, as far as this program knows. Its cells need no
// copy: every cell the grid has not marked changed shows what the grid holds.
struct terminal_view {
    bool content_known = true;  // false: erase and paint everything next time
    bool cursor_known = false;  // false: the next move is an absolute one
    bool modes_set = false;     // false: the next render sets the terminal's modes first
    std::uint16_t cursor_row = 0;
    std::uint16_t cursor_column = 0;
    // The colours the terminal writes in, as the attribute byte whose SGR it
    // was last sent; 07h is the terminal's default colours, which it has at
    // the start.
    std::uint8_t attribute = blank_attribute;
};

// 1 while the last view the renderer changed writes in other colours than the
// terminal's default ones, 0 while it writes in those. A program has one
// view; a signal handler that gives the terminal back looks here, as it may
// not look at the view itself.
extern volatile std::sig_atomic_t terminal_in_other_colours;

// Where the rendered bytes collect. When the buffer fills,
// `deliver_full_buffer` takes it whole; the caller delivers the rest, so a
// usual render reaches the terminal in one piece.
struct render_output {
    static constexpr std::size_t capacity = 8192;
    std::uint8_t bytes[capacity];
    std::size_t count = 0;
    void (*deliver_full_buffer)(const std::uint8_t* bytes, std::size_t length) = nullptr;
};

// Resets the view to a terminal that shows the blank grid in its default
// colours, cursor unknown, modes not yet set.
void reset_view(terminal_view& view);

// Adds to `output` what brings the terminal from `view` to `grid`, and
// updates `view`; the grid's clear, scroll and beep counts and its changed
// cells are used up. Looks at the changed rows alone, and at each of them up
// to its last changed cell; a full repaint (content unknown) looks at every
// row up to its stored length and sends it up to its last cell that an erase
// does not already show.
void render(screen_grid& grid, terminal_view& view, render_output& output);

// Adds to `output` what gives the terminal its default colours back, if it
// writes in others: for the end of the program.
void render_default_colours(terminal_view& view, render_output& output);

}  // namespace console
