// summer_month: asks for the number of a summer month and names it.
#include <array>

#include "console866/console.h"

namespace {

using console::operator""_cp866;

// Summer month 1 to 3, at positions 0 to 2.
constexpr std::array<console::text_view, 3> month_names = {"ijun"_cp866, "ijul"_cp866,
                                                           "awgust"_cp866};

}  // namespace

int main()
{
    using namespace console;
    start_program();
    int16 n = 0;

    write_text(standard_output, "n="_cp866);
    finish_write(standard_output);
    check_io();

    n = low_16_bits(read_integer(standard_input));
    skip_line(standard_input);
    check_io();

    if (n >= 1 && n <= 3) {
        write_text(standard_output, month_names[n - 1]);
        end_line(standard_output);
        check_io();
    }

    skip_line(standard_input);
    check_io();
    halt(0);
}
