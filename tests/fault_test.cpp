// The programs when their standard streams fail and when a break signal
// arrives while they wait for input.
#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/process_runner.h"

namespace program_test {
namespace {

const std::string season_prompt = "Введи любой месяц года?"_cp;
const std::string greeting_prompt = "Введи своё имя?"_cp;

launch_options with_output(output_kind output, input_kind input = input_kind::pipe)
{
    launch_options options;
    options.input = input;
    options.output = output;
    return options;
}

launch_options with_file_size_limit_zero()
{
    launch_options options = with_output(output_kind::regular_file);
    options.file_size_limit_zero = true;
    return options;
}

struct fault_case {
    std::string what;
    std::string program;
    std::string input;
    launch_options options;
    std::string output;  // what arrives before the message, or all of it when none follows
    int message = 0;     // the run-time error whose message follows, 0 for none
    process_end end;
};

TEST(StreamFaults, EndTheProgramWithTheRunTimeErrorNumber)
{
    const std::string long_name(200, 'x');
    const fault_case cases[] = {
        // Standard input not open: the first read fails with 6.
        {"season, standard input closed", "season", "",
         with_output(output_kind::pipe, input_kind::closed), season_prompt, 6, exited_with(6)},
        {"season, standard input closed, output to a file", "season", "",
         with_output(output_kind::regular_file, input_kind::closed), season_prompt, 6,
         exited_with(6)},
        {"weekday, standard input closed", "weekday", "",
         with_output(output_kind::pipe, input_kind::closed), "S=", 6, exited_with(6)},
        {"sign_choice, standard input closed", "sign_choice", "",
         with_output(output_kind::pipe, input_kind::closed), "a=", 6, exited_with(6)},
        {"greeting, standard input closed", "greeting", "",
         with_output(output_kind::regular_file, input_kind::closed), greeting_prompt, 6,
         exited_with(6)},
        // Standard output not open: the first write fails with 6, and the
        // message has nowhere to go.
        {"season, standard output closed", "season", "май\r\n\r\n"_cp,
         with_output(output_kind::closed), "", 0, exited_with(6)},
        {"weekday, standard output closed", "weekday", "3\r\n\r\n",
         with_output(output_kind::closed), "", 0, exited_with(6)},
        {"weekday, standard output closed, input from a file", "weekday", "3\r\n\r\n",
         with_output(output_kind::closed, input_kind::regular_file), "", 0, exited_with(6)},
        // A file that may not grow: the output written out at the end fails.
        {"season, file size limit 0", "season", "май\r\n\r\n"_cp, with_file_size_limit_zero(), "",
         0, exited_with(101)},
        {"season, file size limit 0, no month", "season", "\r\n\r\n", with_file_size_limit_zero(),
         "", 0, exited_with(101)},
        {"weekday, file size limit 0", "weekday", "7\r\n\r\n", with_file_size_limit_zero(), "", 0,
         exited_with(101)},
        {"weekday, file size limit 0, a token that is no number", "weekday", "7x\r\n",
         with_file_size_limit_zero(), "", 0, exited_with(106)},
        {"greeting, file size limit 0, more than one buffer of output", "greeting",
         long_name + "\r\n\r\n", with_file_size_limit_zero(), "", 0, exited_with(101)},
        // A device that takes nothing.
        {"season, output to /dev/full", "season", "май\r\n\r\n"_cp,
         with_output(output_kind::full_device), "", 0, exited_with(101)},
        {"weekday, output to /dev/full", "weekday", "7\r\n\r\n",
         with_output(output_kind::full_device), "", 0, exited_with(101)},
        // A pipe nobody reads: a write fault, never a death by SIGPIPE.
        {"season, pipe reader gone", "season", "май\r\n\r\n"_cp,
         with_output(output_kind::pipe_without_reader), "", 0, exited_with(160)},
        {"weekday, pipe reader gone", "weekday", "7\r\n\r\n",
         with_output(output_kind::pipe_without_reader), "", 0, exited_with(160)},
        {"greeting, pipe reader gone, input from a file", "greeting", "Вася\r\n"_cp,
         with_output(output_kind::pipe_without_reader, input_kind::regular_file), "", 0,
         exited_with(160)},
        // /dev/null is a device like any other: no input, output taken.
        {"season, input from /dev/null", "season", "",
         with_output(output_kind::pipe, input_kind::null_device),
         season_prompt + "\r\n" + "ты ошибся, повтори попытку\r\n"_cp, 0, exited_with(0)},
        {"sign_choice, input from /dev/null", "sign_choice", "",
         with_output(output_kind::regular_file, input_kind::null_device), "a=b=y=0\r\n", 0,
         exited_with(0)},
        {"season, output to /dev/null", "season", "май\r\n\r\n"_cp,
         with_output(output_kind::null_device), "", 0, exited_with(0)},
        {"sign_choice, output to /dev/null", "sign_choice", "1\r\n2\r\n\r\n",
         with_output(output_kind::null_device), "", 0, exited_with(0)},
    };
    for (const fault_case& fault : cases) {
        SCOPED_TRACE(fault.what);
        const run_result result = run_program(fault.program, fault.input, fault.options);
        ASSERT_FALSE(timed_out(result.end)) << "hangs";
        if (fault.message == 0) {
            EXPECT_EQ(result.output, fault.output);
        } else {
            const message_check message =
                check_error_message(result.output, fault.output, fault.message);
            EXPECT_TRUE(message.ok)
                << message.explanation << "; the output: " << testing::PrintToString(result.output);
        }
        EXPECT_EQ(result.end, fault.end);
    }
}

TEST(StreamFaults, AReaderThatGoesAwayDuringTheDialogueIsAWriteFault)
{
    struct dialogue_case {
        std::string program;
        std::string prompt;
        std::string line;  // whose answer finds no reader
    };
    const dialogue_case cases[] = {
        {"season", season_prompt, "май\r\n"_cp},
        {"season", season_prompt, "\r\n"},
        {"greeting", greeting_prompt, "Вася\r\n"_cp},
        {"weekday", "S=", "2\r\n"},
        {"sign_choice", "a=", "2\r\n"},
    };
    for (const dialogue_case& dialogue : cases) {
        SCOPED_TRACE(dialogue.program + " given " + testing::PrintToString(dialogue.line));
        running_program program(dialogue.program);
        ASSERT_TRUE(program.wait_for_output(dialogue.prompt));
        ASSERT_TRUE(program.wait_until_waiting_for_input());
        program.close_output();
        program.give_input(dialogue.line);
        EXPECT_TRUE(program.wait_for_exit()) << "no write fault";
        const run_result result = program.finish();
        EXPECT_EQ(result.end, exited_with(160));
    }
}

struct break_case {
    std::string program;
    std::string input;    // given before the signal; the input stays open
    std::string written;  // what the program wrote by then, and all it writes
    output_kind output;
};

TEST(BreakSignals, WhileWaitingForInputEndWith255AndKeepWhatWasWritten)
{
    const break_case cases[] = {
        {"season", "", season_prompt, output_kind::pipe},
        {"season_bare", "", season_prompt, output_kind::pipe},
        {"greeting", "", greeting_prompt, output_kind::pipe},
        {"weekday", "", "S=", output_kind::pipe},
        {"sign_choice", "-3\r\n", "a=b=", output_kind::pipe},
        // The closing wait, after the answer.
        {"season", "май\r\n"_cp, season_prompt + "весна\r\n"_cp, output_kind::pipe},
        {"weekday", "7\r\n", "S=SANDAY\r\n", output_kind::pipe},
        // Output to a file is still buffered: it is written out at the end.
        {"season", "", season_prompt, output_kind::regular_file},
        {"season", "май\r\n"_cp, season_prompt + "весна\r\n"_cp, output_kind::regular_file},
        {"sign_choice", "-3\r\n", "a=b=", output_kind::regular_file},
    };
    const int break_signals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};
    for (const break_case& waiting : cases) {
        for (const int signal_number : break_signals) {
            SCOPED_TRACE(waiting.program + " given \"" + waiting.input + "\", signal " +
                         strsignal(signal_number) +
                         (waiting.output == output_kind::pipe ? ", output to a pipe"
                                                              : ", output to a file"));
            running_program program(waiting.program, waiting.input, with_output(waiting.output));
            if (waiting.output == output_kind::pipe) {
                ASSERT_TRUE(program.wait_for_output(waiting.written));
            }
            ASSERT_TRUE(program.wait_until_waiting_for_input());
            program.send_signal(signal_number);
            // The input stays open until the end: the signal alone ends the wait.
            EXPECT_TRUE(program.wait_for_exit());
            const run_result result = program.finish();
            ASSERT_FALSE(timed_out(result.end)) << "hangs";
            EXPECT_EQ(result.output, waiting.written);
            EXPECT_EQ(result.end, exited_with(255));
        }
    }
}

}  // namespace
}  // namespace program_test
