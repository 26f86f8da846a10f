// The screen unit's line editor: standard input's transfer hook, which reads
// keys until Enter and hands the line with its CR LF to the stream.
#include "console/screen.h"

namespace console {
namespace {

constexpr std::uint8_t key_ctrl_a = 1;
constexpr std::uint8_t key_ctrl_d = 4;
constexpr std::uint8_t key_ctrl_f = 6;
constexpr std::uint8_t key_ctrl_s = 19;
// Enter is CR. LF (Ctrl-J) ends a line too: it is what a cooked terminal made
// of an Enter typed before the program took the terminal, and what pasted
// lines may end with.
constexpr std::uint8_t key_enter = carriage_return;

// One character erased from the line: the echo is BS, blank, BS.
void erase_character(std::uint16_t& position)
{
    if (position == 0)
        return;
    --position;
    echo(backspace);
    echo(blank);
    echo(backspace);
}

// One character of the line before brought back at `position`, if the
// buffer holds one there below the recall limit.
bool recall_character(const std::uint8_t* line, std::uint16_t& position, std::uint16_t limit)
{
    if (position >= limit || line[position] < first_printable)
        return false;
    echo(line[position]);
    ++position;
    return true;
}

}  // namespace

std::uint16_t line_editor(text_stream& stream)
{
    screen_unit& screen = the_screen;
    std::uint8_t* const line = stream.buffer;
    std::uint16_t position = 0;
    std::uint16_t recall_limit = screen.previous_line_length;
    for (;;) {
        const int key = next_key();
        // The named keys (cursor, editing and function keys) edit nothing.
        if (is_named_key(key))
            continue;
        break_check();
        if (key == no_key)
            continue;

        // The LF of a CR LF pair (a pasted line) belongs to the Enter before
        // it, as a line end does on input from a file.
        const bool after_carriage_return = screen.line_ended_by_carriage_return;
        screen.line_ended_by_carriage_return = false;
        if (key == line_feed && after_carriage_return)
            continue;

        if (key >= first_printable) {
            if (position < max_line_characters) {
                line[position++] = static_cast<std::uint8_t>(key);
                echo(static_cast<std::uint8_t>(key));
                if (position > recall_limit)
                    recall_limit = position;
            }
        } else if (key == backspace || key == key_ctrl_s) {
            erase_character(position);
        } else if (key == escape || key == key_ctrl_a) {
            while (position > 0)
                erase_character(position);
        } else if (key == key_ctrl_d) {
            recall_character(line, position, recall_limit);
        } else if (key == key_ctrl_f) {
            while (recall_character(line, position, recall_limit)) {
            }
        } else if (key == key_enter || key == line_feed) {
            // Shown with what the program writes next, or before it waits.
            echo(carriage_return);
            echo(line_feed);
            line[position] = carriage_return;
            line[position + 1] = line_feed;
            stream.count = static_cast<std::uint16_t>(position + 2);
            screen.previous_line_length = stream.count;
            screen.line_ended_by_carriage_return = key == key_enter;
            return io_error::none;
        }
    }
}

}  // namespace console
