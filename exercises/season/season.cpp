// season: asks for any month of the year and names its season.
#include "exercises/season/season_dialogue.h"

int main()
{
    console::start_program();
    season_exercise::run_season_dialogue();
    console::halt(0);
}
