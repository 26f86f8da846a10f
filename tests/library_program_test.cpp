// Programs written against the library as its users write them, as
// processes on pipes and regular files: one that ends by returning from
// main or by exit, and the standard-stream example.
#include <string>

#include <gtest/gtest.h>

#include "tests/library_paths.h"
#include "tests/process_runner.h"

namespace program_test {
namespace {

using test_support::example_path;
using test_support::test_program_path;

// The last text stays in the stream's buffer until the end: returning from
// main and exit must write it out (to a file nothing else would), and the
// exit code is the one returned or given.
TEST(LibraryProgram, EndWithoutHaltWritesOutTheLastTextAndKeepsItsExitCode)
{
    struct end_case {
        const char* answer;
        int exit_code;
    };
    const end_case cases[] = {{"return", 7}, {"exit", 9}};
    for (const end_case& end : cases) {
        for (const connection& way : file_and_pipe_connections) {
            SCOPED_TRACE(std::string(end.answer) + ", " + way.name);
            const run_result result = run_program(test_program_path("ends_without_halt_standard"),
                                                  std::string(end.answer) + "\r\n", connected(way));
            EXPECT_EQ(result.output, "end?"_cp + "конец"_cp);
            EXPECT_EQ(result.end, exited_with(end.exit_code));
        }
    }
}

std::string bill_dialogue_prompts(int products)
{
    std::string prompts = "Имя покупателя? Сколько товаров? "_cp;
    for (int product = 1; product <= products; ++product)
        prompts += "Цена и количество товара "_cp + std::to_string(product) + ": ";
    return prompts;
}

// The example's whole dialogue, byte for byte, the same over pipes and
// files; a price that is no number stops it with run-time error 106.
TEST(PriceListExample, WritesTheBillInFieldsOverPipesAndFiles)
{
    const std::string bill = "Счёт для Вася\r\n"_cp + "  N    цена  кол-во   сумма\r\n"_cp +
                             "  1      10       3      30\r\n"
                             "  2     250      40   10000\r\n"
                             "  3      -5       1      -5\r\n" +
                             "              Итого   10025\r\n"_cp;
    for (const connection& way : file_and_pipe_connections) {
        SCOPED_TRACE(way.name);
        const run_result result =
            run_program(example_path("price_list"),
                        "Вася\r\n3\r\n10 3\r\n  250   40 \r\n-5 1\r\n"_cp, connected(way));
        EXPECT_EQ(result.output, bill_dialogue_prompts(3) + bill);
        EXPECT_EQ(result.end, exited_with(0));

        const run_result wrong = run_program(example_path("price_list"),
                                             "Вася\r\n2\r\n10 3\r\n1x 2\r\n"_cp, connected(way));
        const message_check message =
            check_error_message(wrong.output, bill_dialogue_prompts(2), 106);
        EXPECT_TRUE(message.ok) << message.explanation;
        EXPECT_EQ(wrong.end, exited_with(106));
    }
}

}  // namespace
}  // namespace program_test
