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

// The output stream is closed at the end of the program: the terminal gets
// its default colours back.
std::uint16_t close_screen_output(text_stream&)
{
    screen_unit& screen = the_screen;
    render_default_colours(screen.view, screen.output);
    if (screen.output.count > 0) {
        screen.device->show_bytes(screen.output.bytes, screen.output.count);
        screen.output.count = 0;
    }
    return io_error::none;
}

// The next key of those read so far: one that key_is_waiting looked at
// first, then one that the last byte completed after another, then the
// bytes not yet decoded. no_key when they make none (yet).
int take_key_read()
{
    screen_unit& screen = the_screen;
    if (const int waiting = screen.waiting_key; waiting != no_key) {
        screen.waiting_key = no_key;
        return waiting;
    }
    if (const int queued = take_queued_key(screen.decoder); queued != no_key)
        return queued;
    while (screen.key_position < screen.key_count) {
        const int key = decode_key_byte(screen.decoder, screen.key_bytes[screen.key_position++]);
        if (key != no_key)
            return key;
    }
    // An LF belongs to the CR before it only when it was there already when
    // that CR was read: in the same read, or in the rest of a read that
    // filled the buffer. An LF that the program has to wait for is an Enter
    // of its own (typed while the program was stopped, say, when the cooked
    // terminal makes LF of it).
    if (screen.key_count < sizeof screen.key_bytes)
        screen.line_ended_by_carriage_return = false;
    screen.key_position = 0;
    screen.key_count = 0;
    return no_key;
}

// What one wait for keys came to.
enum class wait_outcome : std::uint8_t {
    keys_read,    // bytes to decode
    key_made,     // the wait after a lone Esc ran out: the Esc key is `key`
    nothing,      // no key within the time, or a wait cut short for a repaint
    interrupted,  // by a break, or the keyboard is gone: break_check acts
};

// Shows what the grid holds, then waits for keys at most `timeout_ms`
// (-1: as long as it takes); after a lone Esc, only the short time that
// tells it from a sequence.
wait_outcome wait_for_keys(int timeout_ms, int& key)
{
    screen_unit& screen = the_screen;
    // The echo of the keys so far is shown before the wait, in one piece.
    show();
    const int timeout = key_awaits_more(screen.decoder) ? escape_sequence_wait_ms : timeout_ms;
    const int got = screen.device->read_keys(screen.key_bytes, sizeof screen.key_bytes, timeout);
    if (got > 0) {
        // Ctrl-Break acts when it is pressed, not after the keys typed ahead
        // of it: they are thrown away with those after it.
        if (std::memchr(screen.key_bytes, ctrl_break_byte, static_cast<std::size_t>(got)) !=
            nullptr) {
            note_break(interrupt_break);
            return wait_outcome::interrupted;
        }
        screen.key_position = 0;
        screen.key_count = static_cast<std::uint8_t>(got);
        return wait_outcome::keys_read;
    }
    if (got == keys_timed_out) {
        key = decode_key_timeout(screen.decoder);
        return key != no_key ? wait_outcome::key_made : wait_outcome::nothing;
    }
    if (got == keyboard_gone) {
        // No key will ever come: the program ends as by a hang-up.
        note_break(termination_break);
        return wait_outcome::interrupted;
    }
    // Cut short by a break: the caller's break_check acts on it. A wait cut
    // short for a repaint goes round: the show before the next wait takes it.
    return break_flag != no_break ? wait_outcome::interrupted : wait_outcome::nothing;
}

// Output the program has written and not yet ended with finish_write or
// end_line goes onto the screen before the cursor or the attribute changes,
// so that it stands where and as it was written.
void take_written_output()
{
    if (standard_output.count > 0 && standard_output.driver == &screen_output_driver &&
        pending_io_error == io_error::none)
        screen_writer(standard_output);
}

// A place counted from 1 as a grid index counted from 0, on the grid.
std::uint16_t grid_place(int place, std::uint16_t count)
{
    if (place < 1)
        return 0;
    if (place > count)
        return static_cast<std::uint16_t>(count - 1);
    return static_cast<std::uint16_t>(place - 1);
}

}  // namespace

void echo(std::uint8_t byte) { put_screen_byte(the_screen.grid, byte); }

int next_key()
{
    for (;;) {
        int key = take_key_read();
        if (key != no_key)
            return key;
        switch (wait_for_keys(-1, key)) {
        case wait_outcome::key_made:
            return key;
        case wait_outcome::interrupted:
            return no_key;
        case wait_outcome::keys_read:
        case wait_outcome::nothing:
            break;
        }
    }
}

int wait_for_key()
{
    take_written_output();
    for (;;) {
        const int key = next_key();
        break_check();
        if (key != no_key) {
            // A key between two lines: an LF after it is no CR's.
            the_screen.line_ended_by_carriage_return = false;
            return key;
        }
    }
}

bool key_is_waiting()
{
    screen_unit& screen = the_screen;
    take_written_output();
    while (screen.waiting_key == no_key) {
        int key = take_key_read();
        if (key == no_key) {
            const wait_outcome outcome = wait_for_keys(0, key);
            if (outcome == wait_outcome::keys_read)
                continue;
            if (outcome != wait_outcome::key_made) {
                // A repaint that cut the look short is shown now.
                if (outcome == wait_outcome::nothing)
                    show();
                break;
            }
        }
        screen.waiting_key = key;
    }
    break_check();
    return screen.waiting_key != no_key;
}

void move_cursor(int column, int row)
{
    take_written_output();
    screen_grid& grid = the_screen.grid;
    grid.cursor_column = grid_place(column, grid.columns);
    grid.cursor_row = grid_place(row, grid.rows);
}

int cursor_column()
{
    take_written_output();
    return the_screen.grid.cursor_column + 1;
}

int cursor_row()
{
    take_written_output();
    return the_screen.grid.cursor_row + 1;
}

void clear_to_line_end()
{
    take_written_output();
    clear_to_row_end(the_screen.grid);
}

void set_text_attribute(std::uint8_t attribute)
{
    take_written_output();
    the_screen.grid.attribute = attribute;
}

std::uint8_t text_attribute() { return the_screen.grid.attribute; }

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
    screen.waiting_key = no_key;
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
    take_written_output();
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
    screen.waiting_key = no_key;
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
    .transfer = screen_writer, .flush = screen_writer, .close = close_screen_output};

}  // namespace console
