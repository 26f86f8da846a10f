#include "screen.h"

namespace console {

screen_unit the_screen;

namespace {

constexpr std::uint8_t key_backspace = 8;
constexpr std::uint8_t key_ctrl_s = 19;
constexpr std::uint8_t key_escape = 27;
constexpr std::uint8_t key_ctrl_a = 1;
constexpr std::uint8_t key_ctrl_d = 4;
constexpr std::uint8_t key_ctrl_f = 6;
constexpr std::uint8_t key_enter = 13;
constexpr std::uint8_t key_ctrl_c = 3;

// Sends what the grid holds that the display doesn't show yet, in one piece.
void show()
{
    screen_unit& screen = the_screen;
    render(screen.grid, screen.view, screen.output);
    if (screen.output.count > 0) {
        screen.device->send(screen.output.bytes, screen.output.count);
        screen.output.count = 0;
    }
}

// The next key typed, or no_key when the wait was interrupted (a break may
// have been flagged; the caller's break_check looks).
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
        } else {
            if (screen.device->take_repaint_request()) {
                screen.view.content_known = false;
                show();
            }
            if (break_flag != no_break)
                return no_key;
        }
    }
}

void echo(std::uint8_t byte) { put_screen_byte(the_screen.grid, byte); }

// One character erased from the line: the echo is BS, blank, BS.
void erase_character(std::uint16_t& position)
{
    if (position == 0)
        return;
    --position;
    echo(key_backspace);
    echo(' ');
    echo(key_backspace);
}

// One character of the line before brought back at `position`, if the
// buffer holds one there below the recall limit.
bool recall_character(const std::uint8_t* line, std::uint16_t& position, std::uint16_t limit)
{
    if (position >= limit || line[position] < 32)
        return false;
    echo(line[position]);
    ++position;
    return true;
}

}  // namespace

void bind_screen(const screen_device& device, std::uint16_t columns, std::uint16_t rows)
{
    screen_unit& screen = the_screen;
    screen.device = &device;
    screen.text_attribute = 0x07;
    reset_grid(screen.grid, columns, rows, screen.text_attribute);
    reset_view(screen.view, screen.grid);
    screen.output.count = 0;
    screen.output.send = device.send;
    screen.decoder = {};
    screen.key_count = 0;
    screen.key_position = 0;
    screen.previous_line_length = 0;
    screen.break_acted_on = false;
    open_stream(standard_input, stream_direction::input, screen_input_driver, -1);
    open_stream(standard_output, stream_direction::output, screen_output_driver, -1);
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
    if (pending == interrupt_break)
        for (std::uint8_t byte : {'^', 'C', '\r', '\n'})
            echo(byte);
    // Shown while the break is still pending: the terminal gets what it takes
    // without waiting, so that a terminal whose output is held back cannot
    // keep the program from ending.
    show();
    break_flag = no_break;
    screen.device->stop_program(break_exit_code);
}

void screen_break_handler()
{
    if (break_flag == no_break)
        break_flag = interrupt_break;
}

std::uint16_t screen_writer(text_stream& stream)
{
    for (std::uint16_t index = 0; index < stream.count; ++index)
        put_screen_byte(the_screen.grid, stream.buffer[index]);
    stream.count = 0;
    show();
    break_check();
    return io_error::none;
}

std::uint16_t line_editor(text_stream& stream)
{
    screen_unit& screen = the_screen;
    std::uint8_t* const line = stream.buffer;
    std::uint16_t position = 0;
    std::uint16_t recall_limit = screen.previous_line_length;
    for (;;) {
        int key = next_key();
        if (key == ctrl_break_key) {
            screen_break_handler();
            key = key_ctrl_c;
        }
        break_check();
        if (key == no_key)
            continue;

        if (key >= 32) {
            if (position < max_line_characters) {
                line[position++] = static_cast<std::uint8_t>(key);
                echo(static_cast<std::uint8_t>(key));
                if (position > recall_limit)
                    recall_limit = position;
            }
        } else if (key == key_backspace || key == key_ctrl_s) {
            erase_character(position);
        } else if (key == key_escape || key == key_ctrl_a) {
            while (position > 0)
                erase_character(position);
        } else if (key == key_ctrl_d) {
            recall_character(line, position, recall_limit);
        } else if (key == key_ctrl_f) {
            while (recall_character(line, position, recall_limit)) {
            }
        } else if (key == key_enter) {
            // Shown with what the program writes next, or before it waits.
            echo('\r');
            echo('\n');
            line[position] = '\r';
            line[position + 1] = '\n';
            stream.count = static_cast<std::uint16_t>(position + 2);
            screen.previous_line_length = stream.count;
            return io_error::none;
        }
    }
}

namespace {

std::uint16_t do_nothing(text_stream&) { return io_error::none; }

}  // namespace

const stream_driver screen_input_driver = {
    .transfer = line_editor, .flush = do_nothing, .close = do_nothing};
const stream_driver screen_output_driver = {
    .transfer = screen_writer, .flush = screen_writer, .close = do_nothing};

}  // namespace console
