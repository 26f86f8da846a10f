// The season exercises' texts: the four seasons with their three month names,
// in the order they are tested, and the prompt.
#pragma once

#include <array>

#include "console866/console.h"

namespace season_exercise {

using console::operator""_cp866;

struct season_row {
    console::text_view season_word;
    std::array<console::text_view, 3> month_names;
};

inline constexpr std::array<season_row, 4> month_table = {{
    {"зима"_cp866, {"январь"_cp866, "декабрь"_cp866, "февраль"_cp866}},
    {"весна"_cp866, {"март"_cp866, "апрель"_cp866, "май"_cp866}},
    {"лето"_cp866, {"июнь"_cp866, "июль"_cp866, "август"_cp866}},
    {"осень"_cp866, {"сентябрь"_cp866, "октябрь"_cp866, "ноябрь"_cp866}},
}};

inline constexpr console::text_view prompt = "Введи любой месяц года?"_cp866;
inline constexpr console::text_view error_line = "ты ошибся, повтори попытку"_cp866;

static_assert(prompt.length == 23 && error_line.length == 26);

// The season word whose month names hold the text, or nullptr when none does.
constexpr const console::text_view* season_of(console::text_view month_text)
{
    for (const season_row& row : month_table)
        for (console::text_view name : row.month_names)
            if (console::text_equals(month_text, name))
                return &row.season_word;
    return nullptr;
}

static_assert(season_of("май"_cp866) == &month_table[1].season_word);
static_assert(season_of("Май"_cp866) == nullptr);

}  // namespace season_exercise
