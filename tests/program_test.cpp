// season, season_bare and greeting as processes: the dialogues byte for byte,
// over pipes and regular files, and the waits between their statements.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/process_runner.h"

namespace program_test {
namespace {

// The expected outputs are compared as raw bytes, so the line end is spelled out as CR LF, and the
// texts below are converted to code page 866 once, when the test program starts.
const std::string line_end = "\r\n";
const std::string season_prompt = "Введи любой месяц года?"_cp;
const std::string error_line = "ты ошибся, повтори попытку"_cp;
const std::string greeting_prompt = "Введи своё имя?"_cp;

// One input for both season programs and what each of them writes.
struct season_case {
    std::string what;
    // Raw bytes as the program receives them. Some inputs hold a NUL or a Ctrl-Z, so the length
    // must come from the string object and not from a terminator.
    std::string input;
    std::string season;  // the season named, empty when the input names no month
};

// season answers with the season and a line end, or with an empty line and
// the error line; season_bare writes the season alone, or nothing.
std::string season_output(const std::string& season)
{
    // An empty season still produces a line end before the error line: prompt, CR LF, error line,
    // CR LF. With "весна" the result is prompt, "весна", CR LF.
    if (season.empty())
        return season_prompt + line_end + error_line + line_end;
    return season_prompt + season + line_end;
}

// With an empty season this is the prompt alone, so a rejected input and a program that has not
// answered yet look the same in the output.
std::string season_bare_output(const std::string& season) { return season_prompt + season; }

std::vector<season_case> season_cases()
{
    // CR is what ends a line here: "май" with a lone CR is still recognised, while "май" LF "июнь"
    // LF is one long line that names no month. The name must fill the line by itself, so "май"
    // followed by 297 blanks, 300 bytes in all, is rejected although it starts with a month.
    // Ctrl-Z acts as the end of input: what stands before it counts, what follows does not.
    std::vector<season_case> cases = {
        {"the end of input before anything", "", ""},
        {"an empty line", "\r\n\r\n", ""},
        {"a capital letter", "Май\r\n\r\n", ""},
        {"a blank before the name", " май\r\n\r\n", ""},
        {"a blank after the name", "май \r\n\r\n", ""},
        {"the name in UTF-8, not in code page 866", "май\r\n\r\n", ""},
        {"a 300-byte line, then the closing line and one more left unread",
         std::string(300, 'x') + "\r\n" + "июль"_cp + "\r\n" + "май"_cp + "\r\n", ""},
        {"a 300-byte line starting with a name", "май"_cp + std::string(297, ' ') + "\r\n\r\n", ""},
        {"the name and the end of input, no line end", "май"_cp, "весна"_cp},
        {"the name and one line end, then the end of input", "май\r\n"_cp, "весна"_cp},
        {"Ctrl-Z right after the name", "май"_cp + "\x1a", "весна"_cp},
        {"Ctrl-Z after the name, more lines after it", "май"_cp + "\x1a\r\nиюнь\r\n\r\n"_cp,
         "весна"_cp},
        {"Ctrl-Z before the name", "\x1aмай\r\n\r\n"_cp, ""},
        {"lines ending in LF alone", "май\nиюнь\n"_cp, ""},
        {"the line ending in CR alone", "май\r"_cp, "весна"_cp},
        {"the name split by a NUL byte", "ма"_cp + std::string(1, '\0') + "й\r\n\r\n"_cp, ""},
    };
    const std::pair<const char*, const char*> months[] = {
        {"январь", "зима"},    {"февраль", "зима"},  {"март", "весна"},   {"апрель", "весна"},
        {"май", "весна"},      {"июнь", "лето"},     {"июль", "лето"},    {"август", "лето"},
        {"сентябрь", "осень"}, {"октябрь", "осень"}, {"ноябрь", "осень"}, {"декабрь", "зима"},
    };
    // The trace label keeps the month in UTF-8 so that a failure message is readable; only the
    // input and the expected season are converted to code page 866.
    for (const auto& [month, season] : months)
        cases.push_back(
            {std::string("the month ") + month, cp866(month) + "\r\n\r\n", cp866(season)});
    return cases;
}

// The 16 special inputs and 12 months go through four connections and two programs, 224 runs in
// all. Both programs get the same bytes, so a difference between them can lie only in how they
// write the answer.
TEST(SeasonProgram, AnswersEveryInputAlikeOverFilesAndPipes)
{
    for (const season_case& input_case : season_cases()) {
        for (const connection& way : file_and_pipe_connections) {
            SCOPED_TRACE(input_case.what + ", " + way.name);
            const run_result season = run_program("season", input_case.input, connected(way));
            // ASSERT leaves the whole test at the first hang; otherwise each further hanging run
            // could use up its own time limit of 10 seconds.
            ASSERT_FALSE(timed_out(season.end)) << "hangs";
            EXPECT_EQ(season.output, season_output(input_case.season));
            EXPECT_EQ(season.end, exited_with(0));

            const run_result bare = run_program("season_bare", input_case.input, connected(way));
            ASSERT_FALSE(timed_out(bare.end)) << "hangs";
            EXPECT_EQ(bare.output, season_bare_output(input_case.season));
            EXPECT_EQ(bare.end, exited_with(0));
        }
    }
}

// Over a pipe every statement's output arrives when the statement ends, so
// the dialogue can be followed step by step while the program waits.
struct step {
    std::string typed;     // typed once the program waits
    std::string expected;  // the whole output once it has answered
};

struct dialogue_case {
    std::string what;
    std::string program;
    std::string prompt;
    // Must hold at least one step, because the final comparison reads the expected output of the
    // last one.
    std::vector<step> steps;  // after the last one the program must still wait
    std::string closing;      // the line that ends the closing wait
};

TEST(SeasonProgram, AnswersWhileTheInputStaysOpenAndThenWaitsForTheClosingLine)
{
    // Sent as one step, the 300 bytes and their CR LF must be used up by the first read. If the
    // rest of the line were left over, it would satisfy the closing wait and the program would end
    // too early.
    const std::string long_line = std::string(300, 'x') + "\r\n";
    const dialogue_case cases[] = {
        {"the name of a month",
         "season",
         season_prompt,
         {{"май\r\n"_cp, season_output("весна"_cp)}},
         "\r\n"},
        {"an empty line", "season", season_prompt, {{"\r\n", season_output("")}}, "\r\n"},
        {"a 300-byte line: its rest is skipped, the closing wait takes the next line",
         "season",
         season_prompt,
         {{long_line, season_output("")}},
         "\r\n"},
        {"an LF alone does not end the line",
         "season",
         season_prompt,
         {{"май\n"_cp, season_prompt}, {"\r\n", season_output("")}},
         "\r\n"},
        {"season_bare: the season without a line end",
         "season_bare",
         season_prompt,
         {{"май\r\n"_cp, season_bare_output("весна"_cp)}},
         "\r\n"},
        {"season_bare: a 300-byte line",
         "season_bare",
         season_prompt,
         {{long_line, season_prompt}},
         "\r\n"},
        {"greeting",
         "greeting",
         greeting_prompt,
         {{"Вася\r\n"_cp, greeting_prompt + "Привет,Вася!\r\n"_cp}},
         "\r\n"},
    };
    for (const dialogue_case& dialogue : cases) {
        SCOPED_TRACE(dialogue.what);
        running_program program(dialogue.program);
        ASSERT_TRUE(program.wait_for_output(dialogue.prompt)) << "no prompt before any input";
        // The comparison of the whole output comes only after the program is blocked for input.
        // Waiting for the expected text alone would not show extra bytes written after it.
        ASSERT_TRUE(program.wait_until_waiting_for_input());
        EXPECT_EQ(program.output(), dialogue.prompt);
        for (const step& next : dialogue.steps) {
            program.give_input(next.typed);
            // When a step expects no new output, as after "май" with a lone LF, this returns at
            // once because the prompt is already there. The next wait then makes sure that the
            // typed bytes were taken before the output is compared.
            EXPECT_TRUE(program.wait_for_output(next.expected));
            EXPECT_TRUE(program.wait_until_waiting_for_input()) << "ended before the closing line";
            EXPECT_EQ(program.output(), next.expected);
        }
        program.give_input(dialogue.closing);
        // Must come before finish(), which closes the input pipe: that would end the closing wait
        // as well and hide a program that ignored the closing line.
        EXPECT_TRUE(program.wait_for_exit()) << "still waiting after the closing line";
        const run_result result = program.finish();
        ASSERT_FALSE(timed_out(result.end)) << "hangs";
        EXPECT_EQ(result.output, dialogue.steps.back().expected);
        EXPECT_EQ(result.end, exited_with(0));
    }
}

TEST(SeasonProgram, WaitsOnAnInputPipeLeftNonBlocking)
{
    launch_options options;
    // Reading an empty pipe in this mode fails with EAGAIN instead of waiting. A program that took
    // this for the end of input would print the error line before anything is typed.
    options.non_blocking_input = true;
    running_program program("season", "", options);
    ASSERT_TRUE(program.wait_for_output(season_prompt));
    ASSERT_TRUE(program.wait_until_waiting_for_input());
    program.give_input("март\r\n"_cp);
    EXPECT_TRUE(program.wait_for_output(season_output("весна"_cp)));
    EXPECT_TRUE(program.wait_until_waiting_for_input());
    program.give_input("\r\n");
    EXPECT_TRUE(program.wait_for_exit());
    const run_result result = program.finish();
    EXPECT_EQ(result.output, season_output("весна"_cp));
    EXPECT_EQ(result.end, exited_with(0));
}

// Ctrl-Z does two jobs in this test: it completes the name without a line end, so the season is
// still found, and it leaves nothing to wait for afterwards.
TEST(SeasonProgram, CtrlZEndsTheInputForTheClosingWaitToo)
{
    // The input pipe stays open: only the Ctrl-Z can end the closing wait.
    for (const char* program_name : {"season", "season_bare"}) {
        SCOPED_TRACE(program_name);
        running_program program(program_name);
        ASSERT_TRUE(program.wait_for_output(season_prompt));
        program.give_input("май"_cp + "\x1a");
        EXPECT_TRUE(program.wait_for_exit()) << "waits for input after Ctrl-Z";
        const run_result result = program.finish();
        // The loop variable is a plain character pointer; converting it to a string makes this a
        // comparison of text and not of addresses.
        EXPECT_EQ(result.output, std::string(program_name) == "season"
                                     ? season_output("весна"_cp)
                                     : season_bare_output("весна"_cp));
        EXPECT_EQ(result.end, exited_with(0));
    }
}

// greeting writes the line back exactly as read, whatever its bytes.
struct greeting_case {
    std::string what;
    std::string input;
    std::string name;  // what stands between "Привет," and "!"
};

std::string every_byte_but_line_end_and_ctrl_z()
{
    std::string bytes;
    // The counter is an int because an 8-bit type could never reach 256 and the loop would not
    // end. Leaving out two values gives 254 bytes, which fits in the 255 bytes greeting keeps. LF
    // and NUL are among them.
    for (int byte = 0; byte < 256; ++byte)
        if (byte != '\r' && byte != 0x1a)
            bytes.push_back(static_cast<char>(byte));
    return bytes;
}

// Repeating digits make a lost or shifted byte visible: length 12 gives "012345678901". A 256-byte
// line ends in 5, and cut to 255 bytes it ends in 4.
std::string counting_bytes(std::size_t length)
{
    std::string bytes;
    for (std::size_t index = 0; index < length; ++index)
        bytes.push_back(static_cast<char>('0' + index % 10));
    return bytes;
}

TEST(GreetingProgram, WritesTheLineBackAsReadOverFilesAndPipes)
{
    const std::string all_bytes = every_byte_but_line_end_and_ctrl_z();
    // The lengths 255 and 256 stand on both sides of the limit, and 300 shows that a longer rest
    // is dropped too. An LF does not end the line, so it comes back as part of the name, whereas
    // Ctrl-Z ends the name and is not written itself.
    const greeting_case cases[] = {
        {"a Cyrillic name", "Вася\r\n\r\n"_cp, "Вася"_cp},
        {"an empty line", "\r\n\r\n", ""},
        {"blanks before, inside and after", "  Вася  Петров  \r\n\r\n"_cp, "  Вася  Петров  "_cp},
        {"a 255-byte line, kept whole", counting_bytes(255) + "\r\n\r\n", counting_bytes(255)},
        {"a 256-byte line, cut to 255", counting_bytes(256) + "\r\n\r\n", counting_bytes(255)},
        {"a 300-byte line, cut to 255", counting_bytes(300) + "\r\n\r\n", counting_bytes(255)},
        {"every byte but CR and Ctrl-Z", all_bytes + "\r\n\r\n", all_bytes},
        {"lines ending in LF alone", "Вася\nПетя\n"_cp, "Вася\nПетя\n"_cp},
        {"the end of input before a line end", "Вася"_cp, "Вася"_cp},
        {"Ctrl-Z inside the line", "Вася"_cp + "\x1a" + "Петя\r\n"_cp, "Вася"_cp},
        {"the end of input before anything", "", ""},
    };
    for (const greeting_case& input_case : cases) {
        for (const connection& way : file_and_pipe_connections) {
            SCOPED_TRACE(input_case.what + ", " + way.name);
            const run_result result = run_program("greeting", input_case.input, connected(way));
            ASSERT_FALSE(timed_out(result.end)) << "hangs";
            EXPECT_EQ(result.output, greeting_prompt + "Привет,"_cp + input_case.name + "!\r\n");
            EXPECT_EQ(result.end, exited_with(0));
        }
    }
}

TEST(Programs, OutputToAFileIsWrittenInPiecesOf128BytesAndTheRestAtTheEnd)
{
    // While greeting waits for the closing line, the file holds the whole
    // pieces of 128 bytes of the greeting so far, and nothing of the rest. A
    // greeting of 200 bytes tells 128 from 256 or 64; one of 280 bytes shows
    // two pieces.
    struct piece_case {
        std::size_t name_length;
        std::size_t greeting_length;
        std::size_t in_the_file;
    };
    // The prompt takes 15 bytes, "Привет," 7 and the closing "!" with CR LF 3, so a greeting is 25
    // bytes longer than its name: 175 gives 200 and 255 gives 280. With pieces of 64 bytes the
    // file would hold 192 of the 200, with pieces of 256 none.
    const piece_case cases[] = {{175, 200, 128}, {255, 280, 256}};
    for (const piece_case& item : cases) {
        SCOPED_TRACE("a greeting of " + std::to_string(item.greeting_length) + " bytes");
        const std::string name = counting_bytes(item.name_length);
        std::string greeting = greeting_prompt + "Привет,"_cp;
        greeting += name;
        greeting += "!\r\n";
        // Guards the arithmetic of the table: if a text changed its length, the piece sizes
        // checked below would no longer prove anything.
        ASSERT_EQ(greeting.size(), item.greeting_length);

        launch_options options;
        options.output = output_kind::regular_file;
        running_program program("greeting", "", options);
        // The file may be inspected only while the program is blocked, since it could otherwise
        // still be writing. The 15 bytes of the prompt do not fill a piece, so the file is still
        // empty here.
        ASSERT_TRUE(program.wait_until_waiting_for_input());
        EXPECT_EQ(program.output_file_contents(), "") << "the prompt is written before the end";
        program.give_input(name + "\r\n");
        ASSERT_TRUE(program.wait_until_waiting_for_input());
        EXPECT_EQ(program.output_file_contents(), greeting.substr(0, item.in_the_file));
        program.give_input("\r\n");
        EXPECT_TRUE(program.wait_for_exit());
        const run_result result = program.finish();
        // The remaining 72 bytes of the first greeting, or 24 of the second, reach the file only
        // when the program ends.
        EXPECT_EQ(result.output, greeting);
        EXPECT_EQ(result.end, exited_with(0));
    }
}

TEST(Programs, ArgumentsOnTheCommandLineChangeNothing)
{
    struct argument_case {
        std::string program;
        std::vector<std::string> arguments;
        std::string input;
        std::string expected;
    };
    // The month arguments differ in season from the month typed: "май" as an argument would give
    // "весна", while the typed "июль" must give "лето". A program that read its command line would
    // therefore show it in the output.
    const argument_case cases[] = {
        {"season", {"май"}, "июль\r\n\r\n"_cp, season_output("лето"_cp)},
        {"season", {"-h", "--help", "x"}, "\r\n\r\n", season_output("")},
        {"season_bare", {"декабрь"}, "июль\r\n"_cp, season_bare_output("лето"_cp)},
        {"greeting", {"Петя"}, "Вася\r\n"_cp, greeting_prompt + "Привет,Вася!\r\n"_cp},
        {"weekday", {"7"}, "1\r\n", "S=NONDAY\r\n"},
        {"sign_choice", {"1", "2"}, "-1\r\n5\r\n", "a=b=y=5\r\n"},
    };
    for (const argument_case& argument : cases) {
        // The label uses the first argument, so each case needs at least one.
        SCOPED_TRACE(argument.program + " " + argument.arguments.front());
        launch_options options;
        options.arguments = argument.arguments;
        const run_result result = run_program(argument.program, argument.input, options);
        EXPECT_EQ(result.output, argument.expected);
        EXPECT_EQ(result.end, exited_with(0));
    }
}

}  // namespace
}  // namespace program_test
