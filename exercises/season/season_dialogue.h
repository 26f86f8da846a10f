// The dialogue of `season`: asks for a month, answers with its season, or
// with an empty line and the error line, then waits for Enter.
#pragma once

#include "exercises/season/month_table.h"

namespace season_exercise {

inline void run_season_dialogue()
{
    using namespace console;
    short_text month_text;

    write_text(standard_output, prompt);
    finish_write(standard_output);
    check_io();

    read_line(standard_input, month_text, short_text::capacity);
    skip_line(standard_input);
    check_io();

    const text_view* season_word = season_of(month_text);
    if (season_word != nullptr) {
        write_text(standard_output, *season_word);
        finish_write(standard_output);
        check_io();
    }

    end_line(standard_output);
    check_io();

    if (season_word == nullptr) {
        write_text(standard_output, error_line);
        end_line(standard_output);
        check_io();
    }

    skip_line(standard_input);
    check_io();
}

}  // namespace season_exercise
