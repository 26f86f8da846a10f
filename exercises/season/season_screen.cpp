// season_screen: the season dialogue on a cleared screen.
#include "console866/screen.h"
#include "exercises/season/season_dialogue.h"

int main()
{
    console::start_program();
    console::start_screen();
    console::clear_screen();
    season_exercise::run_season_dialogue();
    console::halt(0);
}
