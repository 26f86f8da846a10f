// A program of the library's users that ends without halt: it asks how to
// end, reads the answer, writes "конец" with no line end and no flush (so
// that only the end of the program can write it out), and then calls
// exit(9) for the answer "exit" or returns 7 from main for any other.
// Built twice: on the standard streams, and with ON_SCREEN on the screen.
#include <cstdlib>

#include "console866/console.h"
#include "console866/screen.h"

int main()
{
    using namespace console;
    start_program();
    if (ON_SCREEN) {
        start_screen();
        clear_screen();
    }
    write_text(standard_output, "end?"_cp866);
    finish_write(standard_output);
    check_io();
    short_text answer;
    read_line(standard_input, answer, 10);
    skip_line(standard_input);
    check_io();
    write_text(standard_output, "конец"_cp866);
    if (text_equals(answer, "exit"_cp866))
        std::exit(9);
    return 7;
}
