// menu: a list of drinks on a cleared screen, one of them highlighted. Up
// and Down (or Home and End) move the highlight, Enter takes the drink, Esc
// leaves without one; the answer is written under the list. Ctrl-\ ends it
// at any time.
#include <console866/console.h>
#include <console866/screen.h>

using namespace console;

constexpr text_view drinks[] = {"Чай"_cp866, "Кофе"_cp866, "Какао"_cp866, "Морс"_cp866,
                                "Вода"_cp866};
constexpr int drink_count = sizeof drinks / sizeof drinks[0];

constexpr int list_column = 3;
constexpr int first_row = 3;  // the title stands on row 1
constexpr int line_width = 12;

constexpr std::uint8_t title_colours = 0x0E;      // yellow on black
constexpr std::uint8_t line_colours = 0x07;       // the terminal's own
constexpr std::uint8_t highlight_colours = 0x1F;  // bright white on blue
constexpr std::uint8_t hint_colours = 0x08;       // dark grey on black

// Writes a drink's line in the list, highlighted or not, as wide as every
// other so that the highlight makes a bar.
void show_drink(int drink, bool highlighted)
{
    move_cursor(list_column, first_row + drink);
    set_text_attribute(highlighted ? highlight_colours : line_colours);
    write_char(standard_output, ' ');
    write_text(standard_output, drinks[drink]);
    for (int column = drinks[drink].length + 1; column < line_width; ++column)
        write_char(standard_output, ' ');
    finish_write(standard_output);
    check_io();
    set_text_attribute(line_colours);
}

void show_text(int row, std::uint8_t colours, text_view text)
{
    move_cursor(list_column, row);
    set_text_attribute(colours);
    write_text(standard_output, text);
    finish_write(standard_output);
    check_io();
    set_text_attribute(line_colours);
}

int main()
{
    start_program();
    start_screen();
    clear_screen();

    show_text(1, title_colours, "Что будете пить?"_cp866);
    for (int drink = 0; drink < drink_count; ++drink)
        show_drink(drink, drink == 0);
    show_text(first_row + drink_count + 1, hint_colours,
              "Стрелки выбирают, Enter берёт, Esc уходит"_cp866);

    int chosen = 0;
    int taken = -1;
    for (;;) {
        move_cursor(list_column, first_row + chosen);
        const int key = wait_for_key();
        if (key == 13) {
            taken = chosen;
            break;
        }
        if (key == 27)
            break;
        int next = chosen;
        if (key == key_up)
            next = chosen > 0 ? chosen - 1 : drink_count - 1;
        else if (key == key_down)
            next = chosen + 1 < drink_count ? chosen + 1 : 0;
        else if (key == key_home)
            next = 0;
        else if (key == key_end)
            next = drink_count - 1;
        if (next != chosen) {
            show_drink(chosen, false);
            show_drink(next, true);
            chosen = next;
        }
    }

    move_cursor(1, first_row + drink_count + 3);
    if (taken >= 0) {
        write_text(standard_output, "Ваш выбор: "_cp866);
        write_text(standard_output, drinks[taken]);
    } else {
        write_text(standard_output, "Ничего не выбрано"_cp866);
    }
    end_line(standard_output);
    check_io();
    halt(0);
}
