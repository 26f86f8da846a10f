// weekday, summer_month and sign_choice as processes: numbers read, kept by
// their low 16 bits, and the run-time error 106 for a token that is no number.
#include <string>

#include <gtest/gtest.h>

#include "tests/process_runner.h"

namespace program_test {
namespace {

// Runs weekday, summer_month and sign_choice as child processes and compares everything they
// write, and how they end, with tables of input and expected output. Each table row goes through
// expect_run once for every connection in file_and_pipe_connections, so regular files and pipes
// must give the same result. A row that names a run-time error expects its output, then the error
// message, then an exit code equal to the error number. The last test calls run_program itself,
// because it compares the offsets inside the messages of several runs.
struct number_case {
    std::string program;
    std::string input;
    std::string output;      // everything written, before the message if one follows
    int run_time_error = 0;  // the error whose message ends the output, and the exit code
};

// A fatal check here leaves only this function. The callers wrap the call in
// ASSERT_NO_FATAL_FAILURE, which ends their loops too.
void expect_run(const number_case& number, const connection& way)
{
    SCOPED_TRACE(number.program + " given \"" + number.input + "\", " + way.name);
    const run_result result = run_program(number.program, number.input, connected(way));
    // Checked first and fatally: after a timeout the comparisons below would only report
    // differences that follow from the hang.
    ASSERT_FALSE(timed_out(result.end)) << "hangs";
    if (number.run_time_error == 0) {
        EXPECT_EQ(result.output, number.output);
    } else {
        // number.output is only the part before the message. check_error_message wants the message
        // to follow it directly and to end the output; the offset in it is not compared here.
        const message_check message =
            check_error_message(result.output, number.output, number.run_time_error);
        EXPECT_TRUE(message.ok) << message.explanation
                                << "; the output: " << testing::PrintToString(result.output);
    }
    // One field serves both kinds of row: 0 is the normal exit code, and a run-time error ends the
    // program with its own number, such as 106.
    EXPECT_EQ(result.end, exited_with(number.run_time_error));
}

TEST(WeekdayProgram, NamesDaysOneToSevenOverFilesAndPipes)
{
    // A day outside 1 to 7 leaves the prompt alone, without a line end. The large values are
    // reduced by 65536: 65541 - 65536 = 5 gives FRIDAY, -65535 + 65536 = 1 gives the first day,
    // and $10003 is 65539, so 3.
    const number_case cases[] = {
        {"weekday", "1\r\n\r\n", "S=NONDAY\r\n"},
        {"weekday", "2\r\n\r\n", "S=TUESDAY\r\n"},
        {"weekday", "3\r\n\r\n", "S=WEDNESDAY\r\n"},
        {"weekday", "4\r\n\r\n", "S=THURSDAY\r\n"},
        {"weekday", "5\r\n\r\n", "S=FRIDAY\r\n"},
        {"weekday", "6\r\n\r\n", "S=SATURDAY\r\n"},
        {"weekday", "7\r\n\r\n", "S=SANDAY\r\n"},
        {"weekday", "0\r\n\r\n", "S="},
        {"weekday", "8\r\n\r\n", "S="},
        {"weekday", "-1\r\n\r\n", "S="},
        {"weekday", "32767\r\n\r\n", "S="},
        {"weekday", "-32768\r\n\r\n", "S="},
        // The value is kept by its low 16 bits.
        {"weekday", "65537\r\n\r\n", "S=NONDAY\r\n"},
        {"weekday", "65541\r\n\r\n", "S=FRIDAY\r\n"},
        {"weekday", "-65535\r\n\r\n", "S=NONDAY\r\n"},
        {"weekday", "+3\r\n\r\n", "S=WEDNESDAY\r\n"},
        {"weekday", "$7\r\n\r\n", "S=SANDAY\r\n"},
        {"weekday", "$10003\r\n\r\n", "S=WEDNESDAY\r\n"},
        {"weekday", "-$FFFF\r\n\r\n", "S=NONDAY\r\n"},
        {"weekday", "0007\r\n\r\n", "S=SANDAY\r\n"},
        // A token of 32 bytes is read whole; a 33rd byte is not part of it.
        {"weekday", std::string(31, '0') + "7\r\n\r\n", "S=SANDAY\r\n"},
        {"weekday", std::string(32, '0') + "7\r\n\r\n", "S="},
        // Blanks, tabs and empty lines before the number are skipped.
        {"weekday", "\r\n\r\n   \t2\r\n\r\n", "S=TUESDAY\r\n"},
        {"weekday", "\n\n4\r\n", "S=THURSDAY\r\n"},
        // The rest of the number's line is skipped.
        {"weekday", "5 7\r\n\r\n", "S=FRIDAY\r\n"},
        {"weekday", "3 word\r\n\r\n", "S=WEDNESDAY\r\n"},
        {"weekday", "6\r\n", "S=SATURDAY\r\n"},
        {"weekday", "6", "S=SATURDAY\r\n"},
        // The end of input, and Ctrl-Z, give 0.
        {"weekday", "", "S="},
        {"weekday", "\r\n  \r\n", "S="},
        {"weekday", "\x1a", "S="},
        {"weekday",
         "\x1a"
         "7\r\n",
         "S="},
        {"weekday", "7\x1a", "S=SANDAY\r\n"},
    };
    // After a timeout the remaining rows are not run, so one hanging program does not cost the
    // time limit again for each row. A plain mismatch is not fatal and lets the table go on.
    for (const number_case& number : cases)
        for (const connection& way : file_and_pipe_connections)
            ASSERT_NO_FATAL_FAILURE(expect_run(number, way));
}

TEST(SummerMonthProgram, NamesMonthsOneToThreeOverFilesAndPipes)
{
    // The same 16-bit rule as for weekday: 65538 - 65536 = 2, the second month.
    const number_case cases[] = {
        {"summer_month", "1\r\n\r\n", "n=ijun\r\n"},
        {"summer_month", "2\r\n\r\n", "n=ijul\r\n"},
        {"summer_month", "3\r\n\r\n", "n=awgust\r\n"},
        {"summer_month", "0\r\n\r\n", "n="},
        {"summer_month", "4\r\n\r\n", "n="},
        {"summer_month", "-32768\r\n\r\n", "n="},
        {"summer_month", "65538\r\n\r\n", "n=ijul\r\n"},
        {"summer_month", "", "n="},
        {"summer_month", "\x1a", "n="},
    };
    for (const number_case& number : cases)
        for (const connection& way : file_and_pipe_connections)
            ASSERT_NO_FATAL_FAILURE(expect_run(number, way));
}

TEST(SignChoiceProgram, WritesANotNegativeAElseBOverFilesAndPipes)
{
    // Both numbers are read before the choice, so both prompts stand in the output even when b is
    // not used. They share a line because the typed line ends are input and are not echoed to a
    // file or pipe. For the kept values, 40000 - 65536 = -25536 and 65535 - 65536 = -1.
    const number_case cases[] = {
        {"sign_choice", "-5\r\n7\r\n\r\n", "a=b=y=7\r\n"},
        {"sign_choice", "0\r\n7\r\n\r\n", "a=b=y=0\r\n"},
        {"sign_choice", "12\r\n-3\r\n\r\n", "a=b=y=12\r\n"},
        {"sign_choice", "-1\r\n5\r\n\r\n", "a=b=y=5\r\n"},
        {"sign_choice", "-32768\r\n-32768\r\n\r\n", "a=b=y=-32768\r\n"},
        {"sign_choice", "32767\r\n1\r\n\r\n", "a=b=y=32767\r\n"},
        // 40000 is kept as -25536: negative, so b is taken.
        {"sign_choice", "40000\r\n9\r\n\r\n", "a=b=y=9\r\n"},
        {"sign_choice", "-1\r\n40000\r\n\r\n", "a=b=y=-25536\r\n"},
        {"sign_choice", "-1\r\n65535\r\n\r\n", "a=b=y=-1\r\n"},
        // Each number is read from a line of its own: the rest is skipped.
        {"sign_choice", "-5 7\r\n\r\n", "a=b=y=0\r\n"},
        {"sign_choice", "-5 7\r\n8 9\r\n\r\n", "a=b=y=8\r\n"},
        {"sign_choice", "\r\n-2\r\n\r\n\r\n4\r\n", "a=b=y=4\r\n"},
        // The end of input and Ctrl-Z give 0 for every later read.
        {"sign_choice", "", "a=b=y=0\r\n"},
        {"sign_choice", "-4\r\n", "a=b=y=0\r\n"},
        {"sign_choice",
         "-4\x1a"
         "7\r\n",
         "a=b=y=0\r\n"},
        {"sign_choice",
         "\x1a"
         "5\r\n6\r\n",
         "a=b=y=0\r\n"},
    };
    for (const number_case& number : cases)
        for (const connection& way : file_and_pipe_connections)
            ASSERT_NO_FATAL_FAILURE(expect_run(number, way));
}

TEST(NumberPrograms, ATokenThatIsNoNumberStopsWithRunTimeError106)
{
    // The expected output shows which read failed: "a=" alone means the first number, "a=b=" the
    // second. In the last row -5 is accepted and 7z stops the program before "y=" is written.
    const number_case cases[] = {
        {"weekday", "3x\r\n\r\n", "S=", 106},
        {"weekday", "12abc\r\n", "S=", 106},
        {"weekday", "x\r\n", "S=", 106},
        {"weekday", "1.5\r\n", "S=", 106},
        {"weekday", "-\r\n", "S=", 106},
        {"weekday", "+\r\n", "S=", 106},
        {"weekday", "$\r\n", "S=", 106},
        {"weekday", "$7G\r\n", "S=", 106},
        {"weekday", "- 3\r\n", "S=", 106},
        {"weekday", "3x", "S=", 106},
        {"weekday", "\r\n\r\n  3x 5\r\n", "S=", 106},
        {"summer_month", "two\r\n", "n=", 106},
        {"sign_choice", "x\r\n5\r\n\r\n", "a=", 106},
        {"sign_choice", "5\r\ny\r\n\r\n", "a=b=", 106},
        {"sign_choice", "-5\r\n7z\r\n\r\n", "a=b=", 106},
    };
    for (const number_case& number : cases)
        for (const connection& way : file_and_pipe_connections)
            ASSERT_NO_FATAL_FAILURE(expect_run(number, way));
}

TEST(NumberPrograms, TheMessageNamesTheFailingReadTheSameOnEveryRun)
{
    // EXPECT is used throughout because the lambda returns a value, and the ASSERT macros work
    // only where the function returns void.
    const auto offset_of = [](const std::string& input, const std::string& before) {
        const run_result result = run_program("sign_choice", input);
        const message_check message = check_error_message(result.output, before, 106);
        EXPECT_TRUE(message.ok) << message.explanation;
        EXPECT_EQ(result.end, exited_with(106));
        return message.offset;
    };
    const std::uint16_t bad_a = offset_of("x\r\n5\r\n", "a=");
    const std::uint16_t bad_b = offset_of("5\r\nx\r\n", "a=b=");
    // The offset belongs to the place of the read, not to the token: two reads must differ, while
    // another bad token at the same read must give the same offset, even when the first number has
    // the other sign.
    EXPECT_NE(bad_a, bad_b);
    EXPECT_EQ(offset_of("1.5\r\n", "a="), bad_a);
    EXPECT_EQ(offset_of("-1\r\n$\r\n", "a=b="), bad_b);
}

}  // namespace
}  // namespace program_test
