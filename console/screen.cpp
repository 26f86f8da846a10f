#include "console/screen.h"

namespace console {

screen_unit the_screen;

namespace {

// Takes a new size for the grid and the view, or keeps the old one when the
// memory for it can't be had (then the program goes on at the old size).
// The view's storage is made large enough first, so that it holds at least
// the grid's cells whatever fails.
void resize_screen(screen_size size)
{
    screen_unit& screen = the_screen;
    if (size.columns == 0 || size.rows == 0)
        return;  // the terminal can't tell: the size stays
    if (size.columns == screen.grid.columns && size.rows == screen.grid.rows)
        return;
    const std::size_t cells = static_cast<std::size_t>(size.columns) * size.rows;
    if (cells > screen.view.capacity && !size_view(screen.view, cells))
        return;
    if (!resize_grid(screen.grid, size.columns, size.rows))
        return;
    // Down to what the grid needs; if that fails, the larger storage serves.
    size_view(screen.view, cells);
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

void echo(std::uint8_t byte) { put_screen_byte(the_screen.grid, byte); }

std::uint16_t do_nothing(text_stream&) { return io_error::none; }

}  // namespace

// The next key typed, or no_key when the wait was interrupted (a break may
// have been flagged; the caller's break_check looks).
int next_key()
{
    screen_unit& screen = the_screen;
    for (;;) {
        // A byte may complete two keys; the second is taken before more bytes.
        if (const int queued = take_queued_key(screen.decoder); queued != no_key)
            return queued;
        while (screen.key_position < screen.key_count) {
            const int key =
                decode_key_byte(screen.decoder, screen.key_bytes[screen.key_position++]);
            if (key != no_key)
                return key;
        }
        screen.key_position = 0;
        screen.key_count = 0;
        // The echo of the keys so far is shown before the wait, in one piece.
        show();
        const int timeout = key_awaits_more(screen.decoder) ? escape_sequence_wait_ms : -1;
        const int got =
            screen.device->read_keys(screen.key_bytes, sizeof screen.key_bytes, timeout);
        if (got > 0) {
            screen.key_count = static_cast<std::uint8_t>(got);
        } else if (got == keys_timed_out) {
            const int key = decode_key_timeout(screen.decoder);
            if (key != no_key)
                return key;
        } else if (got == keyboard_gone) {
            // No key will ever come: the program ends as by a hang-up.
            if (break_flag == no_break)
                break_flag = termination_break;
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
    if (!reset_grid(screen.grid, columns, rows, blank_attribute) ||
        !reset_view(screen.view, screen.grid))
        return false;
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
    static constexpr std::uint8_t interrupt_echo[] = {'^', 'C', carriage_return, line_feed};
    if (pending == interrupt_break)
        for (const std::uint8_t byte : interrupt_echo)
            echo(byte);
    // Shown while the break is still pending: the terminal gets what it takes
    // without waiting, so that a terminal whose output is held back cannot
    // keep the program from ending.
    show();
    // The break stays pending through the end sequence, so that nothing in
    // it waits for a terminal that holds its output back (a repaint after a
    // resize, say): break_acted_on keeps the end's last flush from acting on
    // it a second time.
    screen.device->stop_program(break_exit_code);
}

void screen_break_handler()
{
    if (break_flag == no_break)
        break_flag = interrupt_break;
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
    .transfer = line_editor, .flush = do_nothing, .close = do_nothing};
const stream_driver screen_output_driver = {
    .transfer = screen_writer, .flush = screen_writer, .close = do_nothing};

}  // namespace console
