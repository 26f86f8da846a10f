// season_bare: asks for any month of the year and writes only its season.
#include "exercises/season/month_table.h"

int main()
{
    using namespace console;
    start_program();
    short_text month_text;

    write_text(standard_output, season_exercise::prompt);
    finish_write(standard_output);
    check_io();

    read_line(standard_input, month_text, short_text::capacity);
    skip_line(standard_input);
    check_io();

    if (const text_view* season_word = season_exercise::season_of(month_text)) {
        write_text(standard_output, *season_word);
        finish_write(standard_output);
        check_io();
    }

    skip_line(standard_input);
    check_io();
    halt(0);
}
