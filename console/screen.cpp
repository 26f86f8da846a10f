#include "console/screen.h"

#include <cstring>

#include "console/break_flag.h"

namespace console {

screen_unit the_screen;

namespace {

// Takes a new size for the grid, or keeps the old one when the memory for
// it can't be had (then the program goes on at the old size).
void resize_screen(screen_size size)
{
    screen_unit& screen = the_screen;
    if (size.columns == 0 || size.rows == 0)
        return;  // the terminal can't tell: the size stays
    resize_grid(screen.grid, size.columns, size.rows);
}

// A repaint the terminal layer asks for (after a resize or a stop) is taken
// at the next show, also while the program writes. Before every full repaint
// the screen takes the terminal's size.
void take_pending_repaint()
{
    screen_unit& screen = the_screen;
    if (screen.device->take_repaint_request())
        screen.view.content_known = false;
    if (!screen.view.content_known)
        resize_screen(screen.device->terminal_size());
}

// Shows what the grid holds that the display doesn't show yet, in one piece.
void show()
{
    screen_unit& screen = the_screen;
    take_pending_repaint();
    render(screen.grid, screen.view, screen.output);
    if (screen.output.count > 0) {
        screen.device->show_bytes(screen.output.bytes, screen.output.count);
        screen.output.count = 0;
    }
}

std::uint16_t do_nothing(text_stream&) { return io_error::none; }

}  // namespace

void echo(std::uint8_t byte) { put_screen_byte(the_screen.grid, byte); }

int next_key()
{
    screen_unit& screen = the_screen;
    for (;;) {
        while (screen.key_position < screen.key_count) {
            const int key =
                decode_key_byte(screen.decoder, screen.key_bytes[screen.key_position++]);
            if (key != no_key)
                return key;
        }
        // An LF belongs to the CR before it only when it was there already
        // when that CR was read: in the same read, or in the rest of a read
        // that filled the buffer. An LF that the program has to wait for is
        // an Enter of its own (typed while the program was stopped, say, when
        // the cooked terminal makes LF of it).
        if (screen.key_count < sizeof screen.key_bytes)
            screen.line_ended_by_carriage_return = false;
        screen.key_position = 0;
        screen.key_count = 0;
        // The echo of the keys so far is shown before the wait, in one piece.
        show();
        const int timeout = key_awaits_more(screen.decoder) ? escape_sequence_wait_ms : -1;
        const int got =
            screen.device->read_keys(screen.key_bytes, sizeof screen.key_bytes, timeout);
        if (got > 0) {
            // Ctrl-Break acts when it is pressed, not after the keys typed
            // ahead of it: they are thrown away with those after it.
            if (std::memchr(screen.key_bytes, ctrl_break_byte, static_cast<std::size_t>(got)) !=
                nullptr) {
                note_break(interrupt_break);
                return no_key;
            }
            screen.key_count = static_cast<std::uint8_t>(got);
        } else if (got == keys_timed_out) {
            const int key = decode_key_timeout(screen.decoder);
            if (key != no_key)
                return key;
        } else if (got == keyboard_gone) {
            // No key will ever come: the program ends as by a hang-up.
            note_break(termination_break);
            return no_key;
        } else if (break_flag != no_break) {
            // Cut short by a break: the caller's break_check acts on it. A
            // wait cut short for a repaint goes round: the show before the
            // next wait takes it.
            return no_key;
        }
    }
}

bool bind_screen(const screen_device& device, std::uint16_t columns, std::uint16_t rows)
{
    screen_unit& screen = the_screen;
    if (!reset_grid(screen.grid, columns, rows, blank_attribute))
        return false;
    reset_view(screen.view);
    screen.device = &device;
    screen.output.count = 0;
    screen.output.deliver_full_buffer = device.show_bytes;
    screen.decoder = {};
    screen.key_count = 0;
    screen.key_position = 0;
    screen.previous_line_length = 0;
    screen.line_ended_by_carriage_return = false;
    screen.break_acted_on = false;
    open_stream(standard_input, stream_direction::input, screen_input_driver, -1);
    open_stream(standard_output, stream_direction::output, screen_output_driver, -1);
    return true;
}

void clear_screen()
{
    clear_grid(the_screen.grid);
    show();
}

void break_check()
{
    screen_unit& screen = the_screen;
    const std::sig_atomic_t pending = break_flag;
    if (pending == no_break || screen.break_acted_on)
        return;
    screen.break_acted_on = true;
    screen.device->discard_keys();
    screen.key_count = 0;
    screen.key_position = 0;
    screen.decoder = {};
    // After an interrupt "^C" ends the line; after a termination the line
    // ends without it, so that the shell's prompt starts on a row of its own.
    static constexpr std::uint8_t interrupt_echo[] = {'^', 'C'};
    if (pending == interrupt_break)
        for (const std::uint8_t byte : interrupt_echo)
            echo(byte);
    if (pending == interrupt_break || screen.grid.cursor_column != 0) {
        echo(carriage_return);
        echo(line_feed);
    }
    // Shown while the break is still pending: the terminal gets what it takes
    // without waiting, so that a terminal whose output is held back cannot
    // keep the program from ending.
    show();
    // The break stays pending through the end sequence, so that nothing in
    // it waits for a terminal that holds its output back (a repaint after a
    // resize, say): break_acted_on keeps the end's last flush from acting on
    // it a second time.
    screen.device->end_program(break_exit_code);
}

std::uint16_t screen_writer(text_stream& stream)
{
    // Bytes written after a resize wrap and scroll at the new size.
    take_pending_repaint();
    for (std::uint16_t index = 0; index < stream.count; ++index)
        put_screen_byte(the_screen.grid, stream.buffer[index]);
    stream.count = 0;
    show();
    break_check();
    return io_error::none;
}

const stream_driver screen_input_driver = {
    .transfer = line_editor, .flush = nullptr, .close = do_nothing};
const stream_driver screen_output_driver = {
    .transfer = screen_writer, .flush = screen_writer, .close = do_nothing};

}  // namespace console
