// quiz: on a cleared screen, asks for a name and how many questions, asks
// that many products of two numbers, then shows a table of the answers in
// fields, each verdict in green or red, and the score in yellow. Ctrl-\ ends
// it at any time.
#include <console866/console.h>
#include <console866/screen.h>

using namespace console;

constexpr std::uint8_t plain_colours = 0x07;  // the terminal's own
constexpr std::uint8_t right_colours = 0x0A;  // bright green on black
constexpr std::uint8_t wrong_colours = 0x0C;  // bright red on black
constexpr std::uint8_t score_colours = 0x0E;  // yellow on black

constexpr int question_count = 8;
constexpr int16 left_factor[question_count] = {3, 7, 6, 9, 4, 8, 12, 15};
constexpr int16 right_factor[question_count] = {4, 8, 7, 6, 9, 8, 11, 13};

int main()
{
    start_program();
    start_screen();
    clear_screen();

    short_text name;
    write_text(standard_output, "Как тебя зовут? "_cp866);
    finish_write(standard_output);
    check_io();
    read_line(standard_input, name, 30);
    skip_line(standard_input);
    check_io();

    write_text(standard_output, "Сколько вопросов (1-8)? "_cp866);
    finish_write(standard_output);
    check_io();
    int16 count = low_16_bits(read_integer(standard_input));
    skip_line(standard_input);
    check_io();
    if (count < 1 || count > question_count)
        count = question_count;

    int16 answer[question_count] = {};
    int16 score = 0;
    for (int question = 0; question < count; ++question) {
        write_integer(standard_output, left_factor[question]);
        write_text(standard_output, " * "_cp866);
        write_integer(standard_output, right_factor[question]);
        write_text(standard_output, " = "_cp866);
        finish_write(standard_output);
        check_io();
        answer[question] = low_16_bits(read_integer(standard_input));
        skip_line(standard_input);
        check_io();
        if (answer[question] == left_factor[question] * right_factor[question])
            score = wrapping_sum(score, 1);
    }

    for (int question = 0; question < count; ++question) {
        const int right = left_factor[question] * right_factor[question];
        write_integer(standard_output, left_factor[question], 4);
        write_integer(standard_output, right_factor[question], 4);
        write_integer(standard_output, answer[question], 6);
        write_char(standard_output, ' ');
        const bool correct = answer[question] == right;
        set_text_attribute(correct ? right_colours : wrong_colours);
        write_text(standard_output, correct ? "верно"_cp866 : "неверно"_cp866);
        set_text_attribute(plain_colours);
        end_line(standard_output);
        check_io();
    }
    set_text_attribute(score_colours);
    write_text(standard_output, name);
    write_text(standard_output, ", верных ответов: "_cp866);
    write_integer(standard_output, score);
    write_text(standard_output, " из "_cp866);
    write_integer(standard_output, count);
    set_text_attribute(plain_colours);
    end_line(standard_output);
    check_io();

    skip_line(standard_input);  // waits for Enter, with the result on the screen
    check_io();
    halt(0);
}
