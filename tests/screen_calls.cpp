// A screen program for the terminal tests of the screen's placing, colour
// and single-key calls. It paints a fixed picture:
//
//   row 1    "B" at column 1 (asked for column 0, row 0); "C" at column 80
//            (asked for column 200)
//   row 3    "A" at column 10
//   row 5    six words, each in an attribute of its own (colour_words)
//   row 7    "012" and the rest of the row cleared in 2Fh
//   row 9    "at 4 9": where the cursor stood after writing "at "
//   row 25   "D" at column 5 (asked for row 200)
//
// then takes keys with wait_for_key until 'q', showing each as
// "key <value in hexadecimal>" on row 11, in the attribute of the key before
// (Enter sets 1Eh, Backspace 07h). A key typed while the program is busy is
// first seen by key_is_waiting: row 12 says "waiting" once one was seen.
#include "console866/console.h"
#include "console866/screen.h"

namespace {

using namespace console;

void write_hexadecimal(unsigned value)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    char text[8];
    int count = 0;
    do {
        text[count++] = digits[value % 16];
        value /= 16;
    } while (value != 0);
    while (count > 0)
        write_char(standard_output, static_cast<std::uint8_t>(text[--count]));
}

void write_at(int column, int row, text_view text)
{
    move_cursor(column, row);
    write_text(standard_output, text);
    finish_write(standard_output);
}

struct colour_word {
    std::uint8_t attribute;
    text_view word;
};
constexpr colour_word colour_words[] = {
    {0x1E, "yellow"_cp866}, {0x4F, "white"_cp866}, {0x0C, "red"_cp866},
    {0x70, "black"_cp866},  {0x07, "grey"_cp866},  {0xCE, "blink"_cp866},
};

}  // namespace

int main()
{
    start_program();
    start_screen();
    clear_screen();

    write_at(10, 3, "A"_cp866);
    write_at(0, 0, "B"_cp866);
    write_at(200, 1, "C"_cp866);
    write_at(5, 200, "D"_cp866);

    move_cursor(1, 5);
    for (const colour_word& entry : colour_words) {
        set_text_attribute(entry.attribute);
        write_text(standard_output, entry.word);
        set_text_attribute(0x07);
        write_text(standard_output, " "_cp866);
    }
    finish_write(standard_output);

    write_at(1, 7, "0123456789"_cp866);
    move_cursor(4, 7);
    set_text_attribute(0x2F);
    clear_to_line_end();
    set_text_attribute(0x07);

    move_cursor(1, 9);
    write_text(standard_output, "at "_cp866);
    const int column = cursor_column();
    const int row = cursor_row();
    write_integer(standard_output, column);
    write_char(standard_output, ' ');
    write_integer(standard_output, row);
    finish_write(standard_output);

    for (;;) {
        if (key_is_waiting())
            write_at(1, 12, "waiting"_cp866);
        const int key = wait_for_key();
        move_cursor(1, 11);
        clear_to_line_end();
        write_text(standard_output, "key "_cp866);
        write_hexadecimal(static_cast<unsigned>(key));
        finish_write(standard_output);
        if (key == 'q')
            break;
        if (key == 13)
            set_text_attribute(0x1E);
        else if (key == 8)
            set_text_attribute(0x07);
    }
    halt(0);
}
