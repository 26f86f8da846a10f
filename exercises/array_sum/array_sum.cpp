// array_sum: asks for a count and that many numbers, lists them in fields of
// four characters and writes their sum.
#include "console866/console.h"
#include "console866/screen.h"

namespace {

using console::int16;

// Room for every count that can be typed: positions 1 to 32767. The loops
// count with a plain int, so that counting up to 32767 cannot wrap.
int16 A[32767 + 1];

}  // namespace

int main()
{
    using namespace console;
    start_program();
    start_screen();
    int16 N = 0;
    int16 S = 0;

    clear_screen();

    write_text(standard_output, " N = "_cp866);
    finish_write(standard_output);
    check_io();

    N = low_16_bits(read_integer(standard_input));
    skip_line(standard_input);
    check_io();

    for (int i = 1; i <= N; ++i) {
        write_text(standard_output, "A [ "_cp866);
        write_integer(standard_output, i);
        write_text(standard_output, " ] = "_cp866);
        finish_write(standard_output);
        check_io();

        A[i] = low_16_bits(read_integer(standard_input));
        skip_line(standard_input);
        check_io();
    }

    for (int i = 1; i <= N; ++i) {
        write_integer(standard_output, A[i], 4);
        finish_write(standard_output);
        check_io();
    }

    S = 0;
    for (int i = 1; i <= N; ++i) {
        S = wrapping_sum(S, A[i]);
    }

    end_line(standard_output);
    check_io();

    write_text(standard_output, "S= "_cp866);
    write_integer(standard_output, S);
    end_line(standard_output);
    check_io();

    skip_line(standard_input);
    check_io();
    halt(0);
}
