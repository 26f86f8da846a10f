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
    session.send_keys("\r");
    EXPECT_EQ(session.wait_for_exit(), exited_with(0));
    EXPECT_TRUE(same_terminal_settings(session.settings_now(), session.settings_before()));
}

}  // namespace
}  // namespace screen_test
