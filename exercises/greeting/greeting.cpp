// greeting: asks for the user's name and greets the user by it.
#include "console866/console.h"

int main()
{
    using namespace console;
    start_program();
    short_text name_text;

    write_text(standard_output, "Введи своё имя?"_cp866);
    finish_write(standard_output);
    check_io();

    read_line(standard_input, name_text, short_text::capacity);
    skip_line(standard_input);
    check_io();

    write_text(standard_output, "Привет,"_cp866);
    write_text(standard_output, name_text);
    write_char(standard_output, '!');
    end_line(standard_output);
    check_io();

    skip_line(standard_input);
    check_io();
    halt(0);
}
