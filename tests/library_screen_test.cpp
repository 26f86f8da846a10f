// Programs written against the library on a pseudo-terminal, read back
// through libvterm: one that ends by returning from main or by exit while
// the terminal is in raw mode, and the screen example, the quiz.
#include <string>

#include <gtest/gtest.h>

#include "tests/library_paths.h"
#include "tests/vterm_session.h"

namespace screen_test {
namespace {

using test_support::example_path;
using test_support::test_program_path;

// The end without halt gives the terminal its settings back and shows the
// text still buffered; the exit code is the one returned or given.
TEST(LibraryScreenProgram, EndWithoutHaltRestoresTheTerminalAndShowsTheLastText)
{
    struct end_case {
        const char* answer;
        int exit_code;
    };
    const end_case cases[] = {{"return", 7}, {"exit", 9}};
    for (const end_case& end : cases) {
        SCOPED_TRACE(end.answer);
        vterm_session session(test_program_path("ends_without_halt_screen"));
        ASSERT_TRUE(session.wait_for_raw_mode());
        ASSERT_TRUE(wait_for_prompt(session, "end?")) << session.dump();
        session.send_keys(std::string(end.answer) + "\r");
        EXPECT_EQ(session.wait_for_exit(), exited_with(end.exit_code));
        EXPECT_TRUE(same_terminal_settings(session.settings_now(), session.settings_before()));
        EXPECT_EQ(session.row_text(1), "end?" + std::string(end.answer));
        EXPECT_EQ(session.row_text(2), "конец") << session.dump();
    }
}

// Types an answer and waits for the next question (which ends in a blank).
bool answer_and_wait(vterm_session& session, std::string_view keys, std::string_view question)
{
    session.send_keys(keys);
    return wait_for_prompt(session, question);
}

TEST(QuizExample, AsksTheProductsAndShowsTheTableAndTheScore)
{
    vterm_session session(example_path("quiz"));
    ASSERT_TRUE(session.wait_for_raw_mode());
    ASSERT_TRUE(wait_for_prompt(session, "Как тебя зовут? ")) << session.dump();
    ASSERT_TRUE(answer_and_wait(session, "Вася\r", "Сколько вопросов (1-8)? ")) << session.dump();
    ASSERT_TRUE(answer_and_wait(session, "3\r", "3 * 4 = ")) << session.dump();
    ASSERT_TRUE(answer_and_wait(session, "12\r", "7 * 8 = ")) << session.dump();
    ASSERT_TRUE(answer_and_wait(session, "54\r", "6 * 7 = ")) << session.dump();
    session.send_keys("42\r");
    const expected_screen result =
        screen_after({"Как тебя зовут? Вася", "Сколько вопросов (1-8)? 3", "3 * 4 = 12",
                      "7 * 8 = 54", "6 * 7 = 42", "   3   4    12 верно", "   7   8    54 неверно",
                      "   6   7    42 верно", "Вася, верных ответов: 2 из 3", ""},
                     session.columns(), session.rows());
    expect_screen_soon(session, result);
    // The verdicts in green and red, the score in yellow, all else in the
    // terminal's own colours.
    EXPECT_EQ(session.row_colours(6),
              colour_cells(15, "--") + colour_cells(5, "0A") + colour_cells(60, "--"));
    EXPECT_EQ(session.row_colours(7),
              colour_cells(15, "--") + colour_cells(7, "0C") + colour_cells(58, "--"));
    EXPECT_EQ(session.row_colours(9), colour_cells(28, "0E") + colour_cells(52, "--"));
    for (const int row : {1, 5, 10})
        EXPECT_EQ(session.row_colours(row), colour_cells(80, "--")) << "row " << row;
    session.send_keys("\r");
    EXPECT_EQ(session.wait_for_exit(), exited_with(0));
    EXPECT_TRUE(same_terminal_settings(session.settings_now(), session.settings_before()));
}

// The menu: the title in yellow on row 1, the five drinks from row 3 at
// column 3, the highlighted one a bar of twelve cells in bright white on
// blue, the hint in dark grey on row 9; the answer on row 11.
const char* const drinks[] = {"Чай", "Кофе", "Какао", "Морс", "Вода"};

// True when the drink at `index` (and no other) is highlighted.
bool highlighted(vterm_session& session, int index)
{
    const std::string bar = colour_cells(2, "--") + colour_cells(12, "1F") + colour_cells(66, "--");
    for (int drink = 0; drink < 5; ++drink)
        if ((session.row_colours(3 + drink) == bar) != (drink == index))
            return false;
    return true;
}

bool menu_shown(vterm_session& session)
{
    return session.wait_until([&] { return session.row_text(9).ends_with("Esc уходит"); });
}

TEST(MenuExample, ArrowKeysMoveTheHighlightAndEnterTakesTheDrink)
{
    vterm_session session(example_path("menu"));
    ASSERT_TRUE(session.wait_for_raw_mode());
    ASSERT_TRUE(menu_shown(session)) << session.dump();
    EXPECT_EQ(session.row_text(1), "  Что будете пить?");
    for (int drink = 0; drink < 5; ++drink)
        EXPECT_EQ(session.row_text(3 + drink), "   " + std::string(drinks[drink]));
    EXPECT_EQ(session.row_colours(1),
              colour_cells(2, "--") + colour_cells(16, "0E") + colour_cells(62, "--"));
    EXPECT_EQ(session.row_colours(9),
              colour_cells(2, "--") + colour_cells(41, "08") + colour_cells(37, "--"));
    EXPECT_TRUE(highlighted(session, 0)) << session.dump();

    // The keys as different terminals send them; Up from the top and Down
    // from the bottom go round.
    struct move {
        const char* keys;
        int highlighted;
    };
    const move moves[] = {
        {"\x1b[B", 1},  {"\x1bOB", 2}, {"\x1b[A", 1},   {"\x1b[A", 0},
        {"\x1b[A", 4},  {"\x1b[B", 0}, {"\x1b[F", 4},   {"\x1b[1~", 0},
        {"\x1b[8~", 4}, {"\x1bOH", 0}, {"x\x1b[6~", 0}, {"\x1b[B\x1b[B", 2},
    };
    for (const move& step : moves) {
        session.send_keys(step.keys);
        EXPECT_TRUE(session.wait_until([&] { return highlighted(session, step.highlighted); }))
            << testing::PrintToString(std::string(step.keys)) << "\n"
            << session.dump();
        EXPECT_EQ(session.cursor(), (screen_position{3 + step.highlighted, 3}));
    }
    session.send_keys("\r");
    EXPECT_EQ(session.wait_for_exit(), exited_with(0));
    EXPECT_EQ(session.row_text(11), "Ваш выбор: Какао");
    EXPECT_EQ(session.row_colours(11), colour_cells(80, "--"));
    EXPECT_TRUE(same_terminal_settings(session.settings_now(), session.settings_before()));
    // The terminal writes in its own colours again.
    session.disturb_display("Z");
    EXPECT_EQ(session.row_colours(12), colour_cells(80, "--"));
}

TEST(MenuExample, EscLeavesWithoutADrinkAndCtrlBreakEndsIt)
{
    {
        vterm_session session(example_path("menu"));
        ASSERT_TRUE(menu_shown(session)) << session.dump();
        session.send_keys("\x1b[B\x1b");
        EXPECT_EQ(session.wait_for_exit(), exited_with(0));
        EXPECT_EQ(session.row_text(11), "Ничего не выбрано");
    }
    {
        vterm_session session(example_path("menu"));
        ASSERT_TRUE(menu_shown(session)) << session.dump();
        session.send_keys("\x1c");
        EXPECT_EQ(session.wait_for_exit(), exited_with(255));
        EXPECT_TRUE(same_terminal_settings(session.settings_now(), session.settings_before()));
    }
}

}  // namespace
}  // namespace screen_test
