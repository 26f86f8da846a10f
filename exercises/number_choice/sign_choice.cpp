// sign_choice: asks for a and b and writes a when it is not negative, else b.
#include "console866/console.h"

int main()
{
    using namespace console;
    start_program();
    int16 a = 0;
    int16 b = 0;
    int16 y = 0;

    write_text(standard_output, "a="_cp866);
    finish_write(standard_output);
    check_io();

    a = low_16_bits(read_integer(standard_input));
    skip_line(standard_input);
    check_io();

    write_text(standard_output, "b="_cp866);
    finish_write(standard_output);
    check_io();

    b = low_16_bits(read_integer(standard_input));
    skip_line(standard_input);
    check_io();

    y = a >= 0 ? a : b;

    write_text(standard_output, "y="_cp866);
    write_integer(standard_output, y);
    end_line(standard_output);
    check_io();

    skip_line(standard_input);
    check_io();
    halt(0);
}
