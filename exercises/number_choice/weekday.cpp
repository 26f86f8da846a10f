// weekday: asks for a day number and names that day of the week.
#include <array>

#include "console866/console.h"

namespace {

using console::operator""_cp866;

// Day 1 to 7, at positions 0 to 6.
constexpr std::array<console::text_view, 7> day_names = {
    "NONDAY"_cp866, "TUESDAY"_cp866,  "WEDNESDAY"_cp866, "THURSDAY"_cp866,
    "FRIDAY"_cp866, "SATURDAY"_cp866, "SANDAY"_cp866,
};

}  // namespace

int main()
{
    using namespace console;
    start_program();
    int16 S = 0;

    write_text(standard_output, "S="_cp866);
    finish_write(standard_output);
    check_io();

    S = low_16_bits(read_integer(standard_input));
    skip_line(standard_input);
    check_io();

    if (S >= 1 && S <= 7) {
        write_text(standard_output, day_names[S - 1]);
        end_line(standard_output);
        check_io();
    }

    skip_line(standard_input);
    check_io();
    halt(0);
}
