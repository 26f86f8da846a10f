// A few of the screen dialogues again under tmux, a terminal emulator of its
// own: a private tmux server per test (its socket in a directory of the
// test's own), keys typed with send-keys, the screen
// read with capture-pane. The pane runs the program under a shell that
// writes its exit status to a file and then stays, so that the screen is
// left as the program left it.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/library_paths.h"
#include "tests/vterm_session.h"

namespace screen_test {
namespace {

using steady = std::chrono::steady_clock;

struct command_result {
    int status = -1;  // the exit code; -1 when it did not end in time
    std::string output;
    std::string errors;
};

// Runs a command (no shell) to its end, within a time limit.
command_result run_command(const std::vector<std::string>& arguments,
                           std::chrono::milliseconds limit = default_time_limit)
{
    command_result result;
    int output[2], errors[2];
    if (pipe2(output, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0)
        return result;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_device = open("/dev/null", O_RDONLY);
        dup2(null_device, 0);
        dup2(output[1], 1);
        dup2(errors[1], 2);
        unsetenv("TMUX");
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(output[1]);
    close(errors[1]);
    if (pid < 0) {
        close(output[0]);
        close(errors[0]);
        return result;
    }
    const auto deadline = steady::now() + limit;
    int open_pipes[2] = {output[0], errors[0]};
    std::string* collected[2] = {&result.output, &result.errors};
    while (open_pipes[0] >= 0 || open_pipes[1] >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now());
        if (left <= 0ms)
            break;
        test_support::collect_from_pipes(open_pipes, collected, static_cast<int>(left.count()));
    }
    for (int descriptor : open_pipes) {
        if (descriptor >= 0) {
            close(descriptor);
            kill(pid, SIGKILL);
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && (open_pipes[0] < 0 && open_pipes[1] < 0))
        result.status = WEXITSTATUS(status);
    return result;
}

// The colour changes of one SGR sequence's parameters ("0", "33;44", "38;5;9").
void apply_sgr(const std::string& parameters, int& foreground, int& background, bool& blink)
{
    std::vector<int> numbers;
    std::istringstream list(parameters);
    std::string number;
    while (std::getline(list, number, ';'))
        numbers.push_back(number.empty() ? 0 : std::stoi(number));
    if (numbers.empty())
        numbers.push_back(0);
    for (std::size_t index = 0; index < numbers.size(); ++index) {
        const int code = numbers[index];
        if (code == 0) {
            foreground = background = -1;
            blink = false;
        } else if (code == 5) {
            blink = true;
        } else if (code == 25) {
            blink = false;
        } else if (code >= 30 && code <= 37) {
            foreground = code - 30;
        } else if (code == 39) {
            foreground = -1;
        } else if (code >= 40 && code <= 47) {
            background = code - 40;
        } else if (code == 49) {
            background = -1;
        } else if (code >= 90 && code <= 97) {
            foreground = code - 90 + 8;
        } else if (code >= 100 && code <= 107) {
            background = code - 100 + 8;
        } else if ((code == 38 || code == 48) && index + 2 < numbers.size() &&
                   numbers[index + 1] == 5) {
            (code == 38 ? foreground : background) = numbers[index + 2];
            index += 2;
        }
    }
}

bool tmux_installed()
{
    const char* path = getenv("PATH");
    std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':'))
        if (!directory.empty() && access((directory + "/tmux").c_str(), X_OK) == 0)
            return true;
    return false;
}

std::string shell_quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char character : text)
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    return quoted + "'";
}

// One program in the only pane of a private tmux server, which the
// destructor kills.
class tmux_pane : public terminal_view {
  public:
    // `before` is a shell command run in the pane before the program.
    explicit tmux_pane(std::string_view program, int columns = 80, int rows = 25,
                       const std::string& before = "")
        : columns_(columns), rows_(rows)
    {
        char directory[] = "/tmp/screen_test_tmux_XXXXXX";
        if (mkdtemp(directory) == nullptr) {
            ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
            return;
        }
        directory_ = directory;
        socket_ = directory_ + "/socket";
        status_file_ = directory_ + "/status";
        const std::string command = (before.empty() ? "" : before + "; ") +
                                    shell_quoted(program_path(program)) + "; echo $? > " +
                                    shell_quoted(status_file_ + ".new") + " && mv " +
                                    shell_quoted(status_file_ + ".new") + " " +
                                    shell_quoted(status_file_) + "; exec sleep 600";
        const command_result started_server =
            tmux({"new-session", "-d", "-s", "screen", "-x", std::to_string(columns), "-y",
                  std::to_string(rows), command});
        server_started_ = started_server.status == 0;
        if (!server_started_)
            ADD_FAILURE() << "tmux new-session failed: " << started_server.errors;
    }

    ~tmux_pane() override
    {
        if (server_started_)
            tmux({"kill-server"});
        if (!directory_.empty()) {
            unlink(status_file_.c_str());
            unlink((status_file_ + ".new").c_str());
            unlink(socket_.c_str());
            rmdir(directory_.c_str());
        }
    }

    bool ready() const { return server_started_; }

    int rows() const override { return rows_; }
    int columns() const override { return columns_; }

    std::string row_text(int row) override
    {
        if (!snapshot_taken_)
            refresh();
        if (row < 1 || row > static_cast<int>(screen_rows_.size()))
            return {};
        return screen_rows_[static_cast<std::size_t>(row - 1)];
    }

    screen_position cursor() override
    {
        if (!snapshot_taken_)
            refresh();
        return cursor_;
    }

    // Read anew each time from capture-pane -e, which writes the cells'
    // colours as SGR sequences before the characters.
    std::string row_colours(int row) override
    {
        const std::string line = std::to_string(row - 1);
        const command_result capture =
            tmux({"capture-pane", "-p", "-e", "-N", "-t", "screen", "-S", line, "-E", line});
        std::string colours;
        int foreground = -1;
        int background = -1;
        bool blink = false;
        const std::string& text = capture.output;
        for (std::size_t at = 0; at < text.size() && text[at] != '\n';) {
            if (text.compare(at, 2, "\x1b[") != 0) {
                // One cell a character: skip the continuation bytes of UTF-8.
                colours += colour_cell(foreground, background, blink);
                for (++at; at < text.size() && (text[at] & 0xC0) == 0x80; ++at) {
                }
                continue;
            }
            const std::size_t end =
                text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", at + 2);
            if (end == std::string::npos)
                break;
            if (text[end] == 'm')
                apply_sgr(text.substr(at + 2, end - at - 2), foreground, background, blink);
            at = end + 1;
        }
        while (colours.size() < static_cast<std::size_t>(columns_) * 2)
            colours += "--";
        return colours;
    }

    void send_keys(std::string_view bytes) override
    {
        EXPECT_EQ(tmux({"send-keys", "-t", "screen", "-l", "--", std::string(bytes)}).status, 0);
        snapshot_taken_ = false;
    }

    // The window takes a new size, as when the terminal around it is resized.
    void resize(int columns, int rows)
    {
        EXPECT_EQ(tmux({"resize-window", "-t", "screen", "-x", std::to_string(columns), "-y",
                        std::to_string(rows)})
                      .status,
                  0);
        columns_ = columns;
        rows_ = rows;
        snapshot_taken_ = false;
        // tmux hands a new size on to the pane's terminal a little later, and
        // shows its own cut of the old screen meanwhile, which may already look
        // like the program's repaint: the keys typed next must not arrive
        // before the program has been told of the size.
        EXPECT_TRUE(wait_for_terminal_size(columns, rows)) << "the pane's terminal kept its size";
    }

    // True once the pane's terminal device has the size (the kernel sends
    // SIGWINCH to the program as it takes it).
    bool wait_for_terminal_size(int columns, int rows)
    {
        const command_result pane_terminal =
            tmux({"display-message", "-p", "-t", "screen", "#{pane_tty}"});
        std::string path = pane_terminal.output;
        while (!path.empty() && path.back() == '\n')
            path.pop_back();
        const int descriptor = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0)
            return false;
        const auto deadline = steady::now() + default_time_limit;
        bool taken = false;
        while (!taken && steady::now() < deadline) {
            winsize size = {};
            taken = ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col == columns &&
                    size.ws_row == rows;
            if (!taken)
                poll(nullptr, 0, 10);
        }
        close(descriptor);
        return taken;
    }

    // Presses keys by tmux's names: Enter, C-\ .
    void press(const std::string& key_name)
    {
        EXPECT_EQ(tmux({"send-keys", "-t", "screen", key_name}).status, 0);
        snapshot_taken_ = false;
    }

    bool wait_until(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = default_time_limit) override
    {
        const auto deadline = steady::now() + limit;
        for (;;) {
            refresh();
            if (done())
                return true;
            if (steady::now() >= deadline)
                return false;
            poll(nullptr, 0, 10);
        }
    }

    // Reads the screen and the cursor anew.
    void refresh()
    {
        const command_result capture =
            tmux({"capture-pane", "-p", "-t", "screen", ";", "display-message", "-p", "-t",
                  "screen", "#{cursor_x} #{cursor_y}"});
        std::vector<std::string> lines;
        std::istringstream text(capture.output);
        std::string line;
        while (std::getline(text, line))
            lines.push_back(line);
        if (!lines.empty()) {
            std::istringstream position(lines.back());
            position >> cursor_.column >> cursor_.row;
            ++cursor_.column;
            ++cursor_.row;
            lines.pop_back();
        }
        for (std::string& row : lines)
            while (!row.empty() && row.back() == ' ')
                row.pop_back();
        lines.resize(static_cast<std::size_t>(rows_));
        screen_rows_ = lines;
        snapshot_taken_ = true;
    }

    // The pane's terminal in raw mode, as the program set it.
    bool raw_mode_on()
    {
        const std::string tty =
            tmux({"display-message", "-p", "-t", "screen", "#{pane_tty}"}).output;
        const int descriptor =
            open(tty.substr(0, tty.find('\n')).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (descriptor < 0)
            return false;
        termios settings;
        const bool got = tcgetattr(descriptor, &settings) == 0;
        close(descriptor);
        return got && in_raw_mode(settings);
    }

    // The program's exit status, once it has ended, as the shell saw it.
    std::optional<int> exit_status()
    {
        std::ifstream file(status_file_);
        int status;
        if (file >> status)
            return status;
        return std::nullopt;
    }

    std::optional<int> wait_for_exit()
    {
        wait_until([this] { return exit_status().has_value(); });
        return exit_status();
    }

  private:
    command_result tmux(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"tmux", "-u", "-S", socket_, "-f", "/dev/null"});
        return run_command(arguments);
    }

    int columns_;
    int rows_;
    std::string socket_;
    std::string directory_;
    std::string status_file_;
    bool server_started_ = false;
    bool snapshot_taken_ = false;
    std::vector<std::string> screen_rows_;
    screen_position cursor_;
};

const std::string season_prompt = "Введи любой месяц года?";

#define SKIP_WITHOUT_TMUX()                                                                        \
    do {                                                                                           \
        if (!tmux_installed())                                                                     \
            GTEST_SKIP() << "tmux is not installed";                                               \
    } while (false)

// Waits until the program has the pane's terminal in raw mode and asks its
// first question at the top.
testing::AssertionResult started(tmux_pane& pane, std::string_view prompt)
{
    if (!pane.ready())
        return testing::AssertionFailure() << "no tmux server";
    if (!pane.wait_until([&] { return pane.raw_mode_on(); }))
        return testing::AssertionFailure() << "the pane's terminal never went into raw mode";
    if (!wait_for_prompt(pane, prompt) || pane.cursor().row != 1)
        return testing::AssertionFailure() << "no \"" << prompt << "\" at the top\n" << pane.dump();
    return testing::AssertionSuccess();
}

std::vector<std::string> numbers(int first, int last)
{
    std::vector<std::string> result;
    for (int value = first; value <= last; ++value)
        result.push_back(std::to_string(value));
    return result;
}

TEST(TmuxScreen, SeasonOfACyrillicMonth)
{
    SKIP_WITHOUT_TMUX();
    tmux_pane pane("season_screen");
    ASSERT_TRUE(started(pane, season_prompt));
    ASSERT_TRUE(type_and_wait(pane, "май", season_prompt + "май")) << pane.dump();
    pane.press("Enter");
    expect_screen_soon(pane, screen_after({season_prompt + "май", "весна", ""}, 80, 25));
    pane.press("Enter");
    EXPECT_EQ(pane.wait_for_exit(), 0);
}

TEST(TmuxScreen, BreakKeyWritesCaretCAndEndsWith255)
{
    SKIP_WITHOUT_TMUX();
    tmux_pane pane("season_screen");
    ASSERT_TRUE(started(pane, season_prompt));
    ASSERT_TRUE(type_and_wait(pane, "ию", season_prompt + "ию")) << pane.dump();
    pane.press("C-\\");
    EXPECT_EQ(pane.wait_for_exit(), 255);
    pane.refresh();
    expect_screen(pane, screen_after({season_prompt + "ию^C", ""}, 80, 25));
}

// The keys tmux sends for its own key names, taken one at a time by
// wait_for_key in screen_calls, which shows each key's value.
TEST(TmuxScreen, NamedKeysAsTmuxSendsThem)
{
    SKIP_WITHOUT_TMUX();
    struct named_key_case {
        const char* tmux_name;
        const char* value;  // console866/keys.h, in hexadecimal
    };
    const named_key_case cases[] = {
        {"Up", "201"},      {"Down", "202"},       {"Left", "203"},  {"Right", "204"},
        {"Home", "205"},    {"End", "206"},        {"PPage", "207"}, {"NPage", "208"},
        {"IC", "209"},      {"DC", "20A"},         {"F1", "20B"},    {"F4", "20E"},
        {"F5", "20F"},      {"F12", "216"},        {"S-Up", "1201"}, {"M-Down", "2202"},
        {"C-Left", "4203"}, {"C-S-Right", "5204"}, {"S-F1", "120B"}, {"C-F5", "420F"},
        {"M-Home", "2205"}, {"S-DC", "120A"},      {"Escape", "1B"}, {"Enter", "D"},
        {"BSpace", "8"},
    };
    tmux_pane pane(test_support::test_program_path("screen_calls"));
    ASSERT_TRUE(pane.wait_until([&] { return pane.row_text(9) == "at 4 9"; })) << pane.dump();
    for (const named_key_case& item : cases) {
        pane.press(item.tmux_name);
        const std::string shown = "key " + std::string(item.value);
        EXPECT_TRUE(pane.wait_until([&] { return pane.row_text(11) == shown; }))
            << item.tmux_name << "\n"
            << pane.dump();
    }
    pane.press("q");
    EXPECT_EQ(pane.wait_for_exit(), 0);
}

// screen_calls' picture in tmux's own colours, as capture-pane -e writes
// them: the same cells as libvterm shows (see screen_calls_test.cpp).
TEST(TmuxScreen, CellsShowTheirColours)
{
    SKIP_WITHOUT_TMUX();
    tmux_pane pane(test_support::test_program_path("screen_calls"));
    ASSERT_TRUE(pane.wait_until([&] { return pane.row_text(9) == "at 4 9"; })) << pane.dump();
    const std::string words = colour_cells(6, "1E") + "--" + colour_cells(5, "4F") + "--" +
                              colour_cells(3, "0C") + "--" + colour_cells(5, "70") + "--" +
                              colour_cells(4, "--") + "--" + colour_cells(5, "CE");
    EXPECT_EQ(pane.row_colours(5), words + colour_cells(80 - 33, "--"));
    EXPECT_EQ(pane.row_colours(7), colour_cells(3, "--") + colour_cells(77, "2F"));
    EXPECT_EQ(pane.row_colours(3), colour_cells(80, "--"));
    pane.press("Enter");
    pane.press("y");
    ASSERT_TRUE(pane.wait_until([&] { return pane.row_text(11) == "key 79"; })) << pane.dump();
    EXPECT_EQ(pane.row_colours(11), colour_cells(80, "1E"));
    pane.press("q");
    EXPECT_EQ(pane.wait_for_exit(), 0);
}

TEST(TmuxScreen, TwentyValuesFillTheListingRow)
{
    SKIP_WITHOUT_TMUX();
    tmux_pane pane("array_sum");
    ASSERT_TRUE(started(pane, " N = "));
    ASSERT_TRUE(array_sum_dialogue(pane, "20", numbers(1, 20))) << pane.dump();
    std::vector<std::string> lines = {" N = 20"};
    for (int index = 1; index <= 20; ++index)
        lines.push_back("A [ " + std::to_string(index) + " ] = " + std::to_string(index));
    lines.push_back(
        "   1   2   3   4   5   6   7   8   9  10  11  12  13  14  15  16  17  18  19  20");
    lines.push_back("S= 210");
    lines.push_back("");
    const expected_screen expected = screen_after(lines, 80, 25);
    ASSERT_EQ(expected.rows[22], "") << "the full listing row is followed by an empty one";
    expect_screen(pane, expected);
    pane.press("Enter");
    EXPECT_EQ(pane.wait_for_exit(), 0);
}

TEST(TmuxScreen, ThirtyValuesScrollTheScreen)
{
    SKIP_WITHOUT_TMUX();
    tmux_pane pane("array_sum");
    ASSERT_TRUE(started(pane, " N = "));
    const std::vector<std::string> values = numbers(-15, 14);
    ASSERT_TRUE(array_sum_dialogue(pane, "30", values)) << pane.dump();
    SCOPED_TRACE(pane.dump());
    // 1 + 30 prompts, two listing rows, the sum and the closing wait: 35 rows,
    // of which the first ten have scrolled away.
    EXPECT_EQ(pane.row_text(1), "A [ 10 ] = -6");
    EXPECT_EQ(pane.row_text(21), "A [ 30 ] = 14");
    EXPECT_EQ(pane.row_text(22),
              " -15 -14 -13 -12 -11 -10  -9  -8  -7  -6  -5  -4  -3  -2  -1   0   1   2   3   4");
    EXPECT_EQ(pane.row_text(23), "   5   6   7   8   9  10  11  12  13  14");
    EXPECT_EQ(pane.row_text(24), "S= -15");
    EXPECT_EQ(pane.row_text(25), "");
    EXPECT_EQ(pane.cursor(), (screen_position{25, 1}));
    pane.press("Enter");
    EXPECT_EQ(pane.wait_for_exit(), 0);
}

TEST(TmuxScreen, ArraySumGrownAndShrunkGoesOnAtTheNewSize)
{
    SKIP_WITHOUT_TMUX();
    tmux_pane pane("array_sum");
    ASSERT_TRUE(started(pane, " N = "));
    const std::vector<std::string> values = numbers(1, 30);
    pane.send_keys("30\r");
    std::vector<std::string> lines = {" N = 30"};
    // Grown to 100 x 35 at the sixth question, shrunk to 50 x 12 at the
    // 21st: below the cursor there, so the rows above it scroll away.
    const struct {
        std::size_t question;
        int columns;
        int rows;
    } changes[] = {{6, 100, 35}, {21, 50, 12}};
    std::size_t next = 1;
    for (const auto& change : changes) {
        for (; next <= change.question; ++next) {
            const std::string prompt = "A [ " + std::to_string(next) + " ] = ";
            ASSERT_TRUE(wait_for_prompt(pane, prompt)) << pane.dump();
            if (next == change.question)
                break;
            pane.send_keys(values[next - 1]);
            pane.press("Enter");
            lines.push_back(prompt + values[next - 1]);
        }
        pane.resize(change.columns, change.rows);
        std::vector<std::string> shown = lines;
        shown.push_back("A [ " + std::to_string(next) + " ] = ");
        expect_screen_soon(pane, screen_after(shown, change.columns, change.rows));
        pane.send_keys(values[next - 1]);
        pane.press("Enter");
        lines.push_back("A [ " + std::to_string(next) + " ] = " + values[next - 1]);
        ++next;
    }
    for (; next <= values.size(); ++next) {
        const std::string prompt = "A [ " + std::to_string(next) + " ] = ";
        ASSERT_TRUE(wait_for_prompt(pane, prompt)) << pane.dump();
        pane.send_keys(values[next - 1]);
        pane.press("Enter");
        lines.push_back(prompt + values[next - 1]);
    }
    // The listing of 120 characters wraps at 50.
    lines.push_back(
        "   1   2   3   4   5   6   7   8   9  10  11  12  13  14  15  16  17  18  19  20"
        "  21  22  23  24  25  26  27  28  29  30");
    lines.push_back("S= 465");
    lines.push_back("");
    expect_screen_soon(pane, screen_after(lines, 50, 12));
    pane.press("Enter");
    EXPECT_EQ(pane.wait_for_exit(), 0);
}

TEST(TmuxScreen, MonthTypedAheadInLineModeIsAnswered)
{
    SKIP_WITHOUT_TMUX();
    // The pane's terminal stays in line mode until the keys have been typed
    // (the shell waits for a file the test makes then); what is typed waits
    // for the program, its Enter made LF.
    char directory[] = "/tmp/screen_test_typed_ahead_XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr) << std::strerror(errno);
    const std::string typed = std::string(directory) + "/typed";
    {
        tmux_pane pane("season_screen", 80, 25,
                       "while [ ! -e " + shell_quoted(typed) + " ]; do sleep 0.02; done");
        ASSERT_TRUE(pane.ready());
        ASSERT_TRUE(pane.wait_until([&] { return pane.row_text(1).empty(); }));
        pane.send_keys("май");
        pane.press("Enter");
        ASSERT_FALSE(pane.raw_mode_on()) << "the program started before the keys were typed";
        std::ofstream{typed};
        expect_screen_soon(pane, screen_after({season_prompt + "май", "весна", ""}, 80, 25));
        pane.press("Enter");
        EXPECT_EQ(pane.wait_for_exit(), 0);
    }
    unlink(typed.c_str());
    rmdir(directory);
}

}  // namespace
}  // namespace screen_test
