/*
 * Runs a program on a pseudo-terminal, feeds what it writes to a libvterm screen, and gives tests
 * the means to type, wait and compare rows, colours and cursor. The constructor forks a child that
 * stays held until the parent has set up the terminal and the display; with job control, a small
 * shell process stands between the test and the program. After that nothing runs in the background
 * here: the screen and the end state advance when a waiting method calls pump, which reads the
 * terminal and the pipe and then reaps. The dialogue and comparison helpers work through
 * terminal_view, so they also serve other kinds of terminal. run_without_terminal is a separate
 * path that uses plain pipes.
 */
#include "tests/vterm_session.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <vterm.h>

namespace screen_test {
namespace {

using steady = std::chrono::steady_clock;

// How long one round of a waiting loop polls before it looks again at what
// it waits for, which may be something that sends no bytes (the terminal's
// settings, the end of the process).
constexpr std::chrono::milliseconds poll_round = 10ms;

// The clamp keeps the result between 0 and 10 ms: with 2 s left it gives 10, with 3 ms left 3, and
// after the deadline 0. Without the lower bound a passed deadline would give poll a negative
// timeout, which means waiting without end.
int poll_timeout(steady::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now());
    return static_cast<int>(std::clamp(left, 0ms, poll_round).count());
}

// Expected rows and rows read from the display both pass through here, so cells that were never
// written and cells holding written blanks compare as equal at the end of a row.
std::string trim_right(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

void append_utf8(std::string& out, char32_t code_point)
{
    // Each branch puts the high bits in the lead byte and six bits in each byte after it. U+043C,
    // for example, takes the second branch: 0x43C >> 6 is 0x10, giving 0xD0, and the low six bits
    // are 0x3C, giving 0xBC.
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// The characters of a UTF-8 text, one string each.
std::vector<std::string> split_characters(std::string_view utf8)
{
    std::vector<std::string> result;
    for (std::size_t index = 0; index < utf8.size();) {
        // The length starts at 1 whatever the first byte is, so even a stray continuation byte
        // moves the loop on. Bytes of the form 10xxxxxx join the character before them: the six
        // bytes of "май" become three strings.
        std::size_t length = 1;
        while (index + length < utf8.size() &&
               (static_cast<unsigned char>(utf8[index + length]) & 0xC0) == 0x80)
            ++length;
        result.emplace_back(utf8.substr(index, length));
        index += length;
    }
    return result;
}

// Goes on after short writes and interruptions. On another error, EAGAIN from a full non-blocking
// descriptor included, it returns without a report and the rest is not written; send_keys has its
// own loop, which waits for room.
void write_all(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t count = write(descriptor, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

// What a child does between fork and exec: the signals as a fresh process
// has them (whoever started the tests may ignore or block some), and no core
// file from the crash tests.
void prepare_child_process()
{
    test_support::reset_signals_for_child();
    // Limits survive exec, so this one set in the child holds for the program too. The hard limit
    // is zero as well, so an unprivileged program cannot raise it again.
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
}

// The program gets its path as argv[0] and no further arguments, and PATH is not searched. If exec
// fails, _exit ends the child without flushing stdio buffers or running exit handlers copied from
// the test process; 127 is the code shells use for a command they could not run.
[[noreturn]] void exec_program(const std::string& path)
{
    char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};
    execv(path.c_str(), arguments);
    _exit(127);
}

// The signals a program inherits as blocked and as ignored.
void inherit_signals(const session_options& options)
{
    // SIG_SETMASK replaces the whole mask, so exactly the listed signals end up blocked. The mask
    // and ignored signals survive exec, while handlers do not. Both callers run this after
    // reset_signals_for_child and directly before exec_program.
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : options.blocked_signals)
        sigaddset(&blocked, signal);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    for (const int signal : options.ignored_signals)
        ::signal(signal, SIG_IGN);
}

// Where a program started with its standard descriptors closed finds the
// terminal kept open for it.
constexpr int kept_terminal_descriptor = 100;

// The orders the stand-in shell takes, each followed by a signal number.
constexpr char order_foreground = 'f';
// obey has no branch for this order: the job just gets the SIGCONT that ends every order, and so
// goes on without being given the terminal.
constexpr char order_background = 'b';
constexpr char order_kill = 'k';

// How long the stand-in shell takes before it passes a hang-up on to its job,
// as bash does once it has handled the hang-up itself: the job sees its
// terminal gone before the SIGHUP comes.
constexpr auto hang_up_delay = 100ms;

// Written by the signal handler and read by the shell's loop, hence the volatile sig_atomic_t. The
// handler does no more than set it; the delay and the passing on happen in the loop.
volatile sig_atomic_t shell_hung_up = 0;
extern "C" void note_shell_hang_up(int) { shell_hung_up = 1; }

// A negative process number addresses the job's whole process group. The terminal is handed over
// before the job is woken: a job woken first could read while still in the background and be
// stopped again by SIGTTIN.
void obey(char order, int signal, pid_t job)
{
    if (order == order_foreground)
        tcsetpgrp(0, job);
    if (order == order_kill)
        kill(-job, signal);
    // Comes last because a stopped process does not act on a signal such as SIGTERM until it is
    // continued; it stays pending until then. For a job that is already running SIGCONT changes
    // nothing by default.
    kill(-job, SIGCONT);
}

// A stand-in shell with job control: it starts the program as a job in a
// process group of its own (in the terminal's foreground unless
// `in_background`), reports the job's process number on `job_report`, takes
// orders from `orders`, takes the terminal back whenever the job stops, and
// ends as the job ended.
[[noreturn]] void run_stand_in_shell(const std::string& path, const session_options& options,
                                     int orders, int job_report)
{
    // As an interactive shell, it is not stopped by the job-control signals.
    for (const int signal : {SIGTTOU, SIGTTIN, SIGTSTP})
        ::signal(signal, SIG_IGN);
    // Without a handler the default action of SIGHUP would end the shell before it could pass the
    // hang-up on.
    struct sigaction hang_up = {};
    hang_up.sa_handler = note_shell_hang_up;
    sigaction(SIGHUP, &hang_up, nullptr);
    const pid_t job = fork();
    if (job == 0) {
        // The shell makes the same call for the job after the fork. Whichever process runs first
        // creates the group, so neither can use it in tcsetpgrp before it exists; the second call
        // then does no harm.
        setpgid(0, 0);
        // SIGTTOU is still ignored here: a background group may change the
        // foreground.
        if (!options.in_background)
            tcsetpgrp(0, getpid());
        // Has to follow tcsetpgrp: once SIGTTOU has its default action back, a background process
        // that changes the foreground group is stopped.
        test_support::reset_signals_for_child();
        inherit_signals(options);
        exec_program(path);
    }
    setpgid(job, job);
    if (!options.in_background)
        tcsetpgrp(0, job);
    // The number travels as the raw bytes of a pid_t, which the session's constructor reads with
    // the same size. The constructor blocks on that read, so the report is made before the loop
    // starts.
    write_all(job_report, std::string_view(reinterpret_cast<const char*>(&job), sizeof job));
    close(job_report);
    bool hang_up_passed_on = false;
    for (;;) {
        // What the job did first: an order is given after a stop was seen.
        int status = 0;
        // WUNTRACED makes waitpid report a stop as well as an end. WNOHANG makes it return 0 when
        // nothing has changed, in which case neither branch below is taken.
        const pid_t changed = waitpid(job, &status, WNOHANG | WUNTRACED);
        if (changed == job && WIFSTOPPED(status)) {
            tcsetpgrp(0, getpgrp());
        } else if (changed == job) {
            // An exit code is handed on as it is. For a job killed by a signal the shell restores
            // that signal's default action, since it may ignore or handle it itself, and raises
            // it; the test's waitpid on the shell then shows the same signal. The 127 is reached
            // if the signal did not end the shell.
            if (WIFEXITED(status))
                _exit(WEXITSTATUS(status));
            ::signal(WTERMSIG(status), SIG_DFL);
            raise(WTERMSIG(status));
            _exit(127);
        }
        // Done once per shell. SIGCONT follows the SIGHUP so that a stopped job also wakes to act
        // on it.
        if (shell_hung_up != 0 && !hang_up_passed_on) {
            std::this_thread::sleep_for(hang_up_delay);
            kill(-job, SIGHUP);
            kill(-job, SIGCONT);
            hang_up_passed_on = true;
        }
        pollfd order = {orders, POLLIN, 0};
        if (poll(&order, 1, 5) <= 0 || (order.revents & (POLLIN | POLLHUP)) == 0)
            continue;
        // One order is two bytes, the letter and the signal number, as tell_shell writes them. So
        // small a write to a pipe is atomic, so a read of this size finds whole orders.
        char bytes[2];
        if (read(orders, bytes, sizeof bytes) == sizeof bytes) {
            obey(bytes[0], bytes[1], job);
        } else {
            close(orders);  // the test has gone: no more orders
            orders = -1;
        }
    }
}

// A regular file holding `contents`, already unlinked, positioned at its start.
int anonymous_file(const std::string& contents)
{
    char name[] = "/tmp/screen_test_input_XXXXXX";
    const int descriptor = mkostemp(name, O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    // The file stays usable without a name until its last descriptor is closed, so nothing has to
    // be tidied up when a test ends early.
    unlink(name);
    write_all(descriptor, contents);
    // Writing has moved the offset to the end, and descriptors made by dup2 share it. Without
    // going back to the start the program would read end of file at once.
    lseek(descriptor, 0, SEEK_SET);
    return descriptor;
}

}  // namespace

std::string program_path(std::string_view name)
{
    // An absolute path is used as it stands; a bare name such as "season_screen" is looked for in
    // PROGRAM_DIRECTORY.
    if (name.starts_with('/'))
        return std::string(name);
    return std::string(PROGRAM_DIRECTORY) + "/" + std::string(name);
}

// Gives a cell as two characters, background first and then foreground, with '-' for a default
// colour; blinking adds 8 to the background digit. Foreground 11 on background 4 gives "1E": 4
// maps to 1, and 11 is 3 plus the bright 8, so 6 + 8 = 14. Foreground 11 on a blinking background
// 1 gives "CE", as 4 + 8 = 12.
std::string colour_cell(int foreground, int background, bool blink)
{
    if (foreground < 0 && background < 0 && !blink)
        return "--";
    // The terminal's colour order to the screen's: red 1 is the screen's 4,
    // blue 4 the screen's 1, and so on; the bright ones 8 above. A colour
    // the screen has no number for shows as '?'.
    static constexpr int screen_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    static constexpr char digits[] = "0123456789ABCDEF";
    // Backgrounds from 8 up show as '?', because the digit's upper half already stands for
    // blinking. A default background is negative and so passes as known; when it blinks it shows
    // as 8.
    const bool background_known = background < 8;
    const int high = (background < 0 ? 0 : screen_colour[background % 8]) + (blink ? 8 : 0);
    std::string cell;
    cell += background < 0 && !blink ? '-' : background_known ? digits[high] : '?';
    if (foreground < 0)
        cell += '-';
    else if (foreground > 15)
        cell += '?';
    else
        cell += digits[screen_colour[foreground % 8] + (foreground >= 8 ? 8 : 0)];
    return cell;
}

std::string colour_cells(int count, std::string_view colours)
{
    // The result has two characters per cell, the same form as row_colours returns, so pieces can
    // be joined into a whole expected row: 3 cells of "2F" give "2F2F2F". A count of zero or less
    // gives an empty string.
    std::string cells;
    for (int cell = 0; cell < count; ++cell)
        cells += colours;
    return cells;
}

// Counts code points, and callers use the count as a number of columns. That holds for text whose
// characters take one column each, not for wide or combining ones.
int characters(std::string_view utf8) { return static_cast<int>(split_characters(utf8).size()); }

std::ostream& operator<<(std::ostream& out, const screen_position& position)
{
    return out << "row " << position.row << ", column " << position.column;
}

std::string terminal_view::dump()
{
    std::ostringstream out;
    out << "the screen:\n";
    for (int row = 1; row <= rows(); ++row)
        out << (row < 10 ? " " : "") << row << "|" << row_text(row) << "\n";
    out << "cursor at " << cursor() << "\n";
    return out.str();
}

bool wait_for_prompt(terminal_view& terminal, std::string_view prompt)
{
    // Rows are read without their trailing blanks, so the text is compared trimmed while the
    // column is counted from the full prompt. For " N = " the row must read " N =" and the cursor
    // must stand in column 6. Whichever row the cursor is on is the one compared.
    const std::string text = trim_right(std::string(prompt));
    const int column = characters(prompt) + 1;
    return terminal.wait_until([&] {
        const screen_position at = terminal.cursor();
        return at.column == column && terminal.row_text(at.row) == text;
    });
}

// `row_text` is the whole row as it should look afterwards, earlier text included, and must not
// end in a blank, as it is compared untrimmed. For the season prompt of 23 characters followed by
// "май" the cursor is awaited in column 27.
bool type_and_wait(terminal_view& terminal, std::string_view keys, std::string_view row_text)
{
    terminal.send_keys(keys);
    const int column = characters(row_text) + 1;
    return terminal.wait_until([&] {
        const screen_position at = terminal.cursor();
        return at.column == column && terminal.row_text(at.row) == row_text;
    });
}

// `values` should hold as many entries as `count` says, since the two are not compared here. It
// returns once the sum is shown, leaving the closing key to the caller. False means that a prompt
// or the sum did not come in time.
bool array_sum_dialogue(terminal_view& terminal, std::string_view count,
                        const std::vector<std::string>& values, bool typed_ahead)
{
    if (!wait_for_prompt(terminal, " N = "))
        return false;
    // Typed ahead, the count and the values go out in a single send_keys call and the loop over
    // the prompts below is skipped. Otherwise each value waits for its own prompt.
    if (typed_ahead) {
        std::string keys = std::string(count) + "\r";
        for (const std::string& value : values)
            keys += value + "\r";
        terminal.send_keys(keys);
    } else {
        terminal.send_keys(std::string(count) + "\r");
    }
    for (std::size_t index = 0; index < values.size() && !typed_ahead; ++index) {
        if (!wait_for_prompt(terminal, "A [ " + std::to_string(index + 1) + " ] = "))
            return false;
        terminal.send_keys(values[index] + "\r");
    }
    // The dialogue is over when the cursor rests at the start of an empty row directly below the
    // one with the sum. The check on the row number keeps row - 1 from falling off the top.
    return terminal.wait_until([&] {
        const screen_position at = terminal.cursor();
        return at.column == 1 && at.row > 1 && terminal.row_text(at.row).empty() &&
               terminal.row_text(at.row - 1).starts_with("S= ");
    });
}

// Works out the screen that `lines` leave behind on a terminal of this size: long lines wrap, the
// top scrolls away, and the cursor stands after the last line. End `lines` with an empty string
// when the cursor should be at the start of a new row.
expected_screen screen_after(const std::vector<std::string>& lines, int columns, int rows)
{
    std::vector<std::string> all_rows;
    screen_position cursor;
    for (std::size_t line = 0; line < lines.size(); ++line) {
        const std::vector<std::string> text = split_characters(lines[line]);
        const std::size_t width = static_cast<std::size_t>(columns);
        for (std::size_t start = 0;; start += width) {
            std::string row;
            for (std::size_t index = start; index < std::min(text.size(), start + width); ++index)
                row += text[index];
            // The row is added before the test for the end, so a line that exactly fills its rows
            // is followed by an empty one: 80 characters at 80 columns give a full row and an
            // empty row. A line of 120 at 50 columns gives rows of 50, 50 and 20.
            all_rows.push_back(trim_right(row));
            if (start + width > text.size())
                break;
        }
        if (line + 1 == lines.size())
            cursor = {static_cast<int>(all_rows.size()), static_cast<int>(text.size() % width) + 1};
    }
    // What does not fit is dropped from the top, and the cursor moves up with the text. With 35
    // rows on a screen of 25 the first ten go, and a cursor in row 35 lands in row 25.
    if (all_rows.size() > static_cast<std::size_t>(rows)) {
        const std::size_t gone = all_rows.size() - static_cast<std::size_t>(rows);
        all_rows.erase(all_rows.begin(), all_rows.begin() + static_cast<std::ptrdiff_t>(gone));
        cursor.row -= static_cast<int>(gone);
    }
    all_rows.resize(static_cast<std::size_t>(rows));
    return {all_rows, cursor};
}

bool shows(terminal_view& terminal, const expected_screen& expected)
{
    if (terminal.cursor() != expected.cursor)
        return false;
    // `expected` must have at least as many rows as the terminal, since at() throws otherwise;
    // build it with the terminal's present size, also after a resize.
    for (int row = 1; row <= terminal.rows(); ++row)
        if (terminal.row_text(row) != expected.rows.at(static_cast<std::size_t>(row - 1)))
            return false;
    return true;
}

void expect_screen_soon(terminal_view& terminal, const expected_screen& expected)
{
    // The result of the wait is not used: if the screen never matches, expect_screen reports which
    // rows and what cursor differ, which says more than a failed wait.
    terminal.wait_until([&] { return shows(terminal, expected); });
    expect_screen(terminal, expected);
}

void expect_screen(terminal_view& terminal, const expected_screen& expected)
{
    SCOPED_TRACE(terminal.dump());
    for (int row = 1; row <= terminal.rows(); ++row)
        EXPECT_EQ(terminal.row_text(row), expected.rows.at(static_cast<std::size_t>(row - 1)))
            << "row " << row;
    EXPECT_EQ(terminal.cursor(), expected.cursor);
}

// Compares field by field, so padding bytes in the structure have no say. The line discipline
// number, c_line, is not among the fields compared.
bool same_terminal_settings(const termios& left, const termios& right)
{
    return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag &&
           left.c_cflag == right.c_cflag && left.c_lflag == right.c_lflag &&
           std::memcmp(left.c_cc, right.c_cc, sizeof left.c_cc) == 0 &&
           cfgetispeed(&left) == cfgetispeed(&right) && cfgetospeed(&left) == cfgetospeed(&right);
}

// Judges by two flags, and both must be off: a terminal with echo off but still in line mode does
// not count as raw.
bool in_raw_mode(const termios& settings) { return (settings.c_lflag & (ICANON | ECHO)) == 0; }

// The pipes are made before the fork so that both sides have them. Setup problems are recorded
// with ADD_FAILURE, because gtest's ASSERT macros cannot be used in a constructor; a test
// therefore goes on to its next statement after one.
vterm_session::vterm_session(std::string_view program, session_options options)
    : options_(std::move(options))
{
    const std::string path = program_path(program);
    int input_file = -1;
    if (options_.input == input_source::regular_file)
        input_file = anonymous_file(options_.input_file_contents);
    int output_pipe[2] = {-1, -1};
    if (options_.output == output_target::pipe && pipe2(output_pipe, O_CLOEXEC) != 0)
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    // The child waits for a byte on this pipe before it starts the program,
    // so that the settings before the start can be read undisturbed.
    int go[2];
    if (pipe2(go, O_CLOEXEC) != 0)
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    // The stand-in shell's orders, and the job's process number it reports.
    int orders[2] = {-1, -1};
    int job_report[2] = {-1, -1};
    if (options_.under_job_control &&
        (pipe2(orders, O_CLOEXEC) != 0 || pipe2(job_report, O_CLOEXEC) != 0))
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);

    winsize size = {};
    // Left at zero, the kernel reports a size of 0 x 0 to the program, while the libvterm display
    // below still gets the size from the options.
    if (!options_.no_size_told) {
        size.ws_row = static_cast<unsigned short>(options_.rows);
        size.ws_col = static_cast<unsigned short>(options_.columns);
    }
    // forkpty gives the child a session of its own with the terminal as its controlling terminal
    // and as descriptors 0, 1 and 2. The redirections below then replace some of these.
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
        // While the child itself held the writing end, its read would never see end of file if the
        // test process went away before sending the byte.
        close(go[1]);
        char byte;
        while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
        }
        prepare_child_process();
        // Without a descriptor of the terminal in any process, the master
        // would take the terminal for closed until the program opens it.
        if (options_.error_output_closed)
            dup2(2, kept_terminal_descriptor);
        if (options_.input == input_source::closed) {
            close(0);
        } else if (options_.input == input_source::null_device) {
            const int null_device = open("/dev/null", O_RDONLY);
            dup2(null_device, 0);
            close(null_device);
        } else if (options_.input == input_source::regular_file) {
            // The copy made by dup2 has no close-on-exec flag and so reaches the program, while
            // the descriptor it was made from is closed by exec.
            dup2(input_file, 0);
        }
        if (options_.output == output_target::pipe)
            dup2(output_pipe[1], 1);
        // Fills the pipe before the program starts, so that its first write to it finds no room.
        // O_NONBLOCK makes the filling stop with an error at a full pipe instead of hanging. The
        // blanks are real data: they arrive in piped_output_ ahead of whatever the program writes.
        if (options_.output == output_target::pipe && options_.hold_piped_output) {
            const int flags = fcntl(1, F_GETFL);
            fcntl(1, F_SETFL, flags | O_NONBLOCK);
            const std::string blanks(4096, ' ');
            while (write(1, blanks.data(), blanks.size()) > 0) {
            }
            // A block of 4096 is written to a pipe whole or not at all, so single bytes take up
            // any room that was too small for a block.
            while (write(1, blanks.data(), 1) > 0) {
            }
            // The flag belongs to the open pipe and not to this process, so the program would
            // inherit it and get errors from a full pipe instead of waiting.
            fcntl(1, F_SETFL, flags);
        }
        if (options_.output == output_target::closed)
            close(1);
        if (options_.error_output_closed)
            close(2);
        // Does not return, so the two calls below run just for a program started directly. In this
        // case pid_ is the shell's number, and the program's own number comes through the report
        // pipe.
        if (options_.under_job_control)
            run_stand_in_shell(path, options_, orders[0], job_report[1]);
        inherit_signals(options_);
        exec_program(path);
    }
    close(go[0]);
    if (options_.under_job_control) {
        close(orders[0]);
        close(job_report[1]);
        shell_orders_ = orders[1];
    }
    if (input_file >= 0)
        close(input_file);
    // The parent must give up its copy of the writing end; with it open, reading the pipe would
    // never reach end of file and wait_for_exit would not finish.
    if (output_pipe[1] >= 0)
        close(output_pipe[1]);
    output_pipe_ = output_pipe[0];
    if (pid_ < 0) {
        ADD_FAILURE() << "forkpty: " << std::strerror(errno);
        ended_ = true;
        close(go[1]);
        return;
    }
    if (options_.adjust_settings) {
        termios settings;
        // On Linux the master gives access to the settings of the terminal side. The child is
        // still held, so the program finds the changed settings at its start, and
        // settings_before_, read further down, includes them.
        tcgetattr(master_, &settings);
        options_.adjust_settings(settings);
        if (tcsetattr(master_, TCSANOW, &settings) != 0)
            ADD_FAILURE() << "tcsetattr: " << std::strerror(errno);
    }
    if (options_.lock_line_mode) {
        // Every bit set in the lock keeps its present value.
        termios lock = {};
        lock.c_lflag = ICANON | ECHO | ISIG;
        // Setting the lock takes a privilege on Linux, so it can be refused. That is not recorded
        // as a failure; line_mode_locked_ tells whether the lock is in force.
        const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        line_mode_locked_ = slave >= 0 && ioctl(slave, TIOCSLCKTRMIOS, &lock) == 0;
        if (slave >= 0)
            close(slave);
    }
    if (tcgetattr(master_, &settings_before_) != 0)
        ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
    // send_keys depends on this: a full terminal must answer with EAGAIN so that it can read
    // output meanwhile instead of blocking.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Keeps programs started later by the same test process from inheriting the master, which
    // would hold this terminal open after hang_up has closed it.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    if (output_pipe_ >= 0)
        fcntl(output_pipe_, F_SETFL, fcntl(output_pipe_, F_GETFL) | O_NONBLOCK);
    master_open_ = true;
    piped_output_held_ = options_.hold_piped_output;

    // libvterm takes rows before columns, here and in vterm_set_size, while resize takes columns
    // first. UTF-8 has to be switched on before any bytes are written, or multi-byte characters
    // would be read byte by byte.
    vterm_ = vterm_new(options_.rows, options_.columns);
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    // Static because libvterm keeps a pointer to the table and does not copy it. The session's
    // address is handed over along with it, so the session must stay where it is in memory.
    static constexpr VTermScreenCallbacks follow_cursor_visibility = {
        .damage = nullptr,
        .moverect = nullptr,
        .movecursor = nullptr,
        .settermprop =
            [](VTermProp property, VTermValue* value, void* session) {
                if (property == VTERM_PROP_CURSORVISIBLE)
                    static_cast<vterm_session*>(session)->cursor_shown_ = value->boolean != 0;
                return 1;
            },
        .bell = nullptr,
        .resize = nullptr,
        .sb_pushline = nullptr,
        .sb_popline = nullptr,
    };
    vterm_screen_set_callbacks(screen_, &follow_cursor_visibility, this);
    // Comes after the callbacks are set, so that the cursor visibility the reset establishes also
    // reaches cursor_shown_. libvterm needs the reset before the screen is used.
    vterm_screen_reset(screen_, 1);
    // Goes to the display alone and is not added to received_, so it is not taken for something
    // the program sent.
    if (!options_.earlier_output.empty())
        vterm_input_write(vterm_, options_.earlier_output.data(), options_.earlier_output.size());

    // Typed before the go byte, so the terminal handles these keys under the settings that hold
    // before the program starts.
    write_all(master_, options_.typed_before_start);
    write_all(go[1], "g");
    close(go[1]);
    if (options_.under_job_control) {
        pid_t job = -1;
        if (read(job_report[0], &job, sizeof job) == sizeof job)
            job_ = job;
        else
            ADD_FAILURE() << "the stand-in shell started no job";
        close(job_report[0]);
    }
}

void vterm_session::tell_shell(char order, int signal)
{
    if (shell_orders_ < 0) {
        ADD_FAILURE() << "job control without a stand-in shell";
        return;
    }
    const char bytes[2] = {order, static_cast<char>(signal)};
    write_all(shell_orders_, std::string_view(bytes, sizeof bytes));
}

void vterm_session::bring_job_to_foreground() { tell_shell(order_foreground); }

void vterm_session::continue_job_in_background() { tell_shell(order_background); }

void vterm_session::kill_job(int signal) { tell_shell(order_kill, signal); }

void vterm_session::resize(int columns, int rows)
{
    options_.columns = columns;
    options_.rows = rows;
    // The display changes size first, so the repaint that SIGWINCH sets off in the program is
    // drawn on a screen that already has the new size. The kernel sends that signal to the
    // foreground group when the size set below differs from the old one.
    vterm_set_size(vterm_, rows, columns);
    winsize size = {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (ioctl(master_, TIOCSWINSZ, &size) != 0)
        ADD_FAILURE() << "TIOCSWINSZ: " << std::strerror(errno);
    // What the program sent meanwhile is taken, so that it never waits for
    // room to write.
    pump(0ms);
}

vterm_session::~vterm_session()
{
    if (!ended_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        int status;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // The job has its own process group, which killing the shell does not reach, and it is no
    // child of this process, so it is not waited for. The guard matters: kill with 0 would signal
    // the test's own group.
    if (job_ > 0)
        kill(-job_, SIGKILL);
    if (shell_orders_ >= 0)
        close(shell_orders_);
    if (storm_ > 0) {
        kill(storm_, SIGKILL);
        int status;
        while (waitpid(storm_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (master_ >= 0)
        close(master_);
    if (output_pipe_ >= 0)
        close(output_pipe_);
    if (vterm_ != nullptr)
        vterm_free(vterm_);
}

// received_ keeps all bytes, and just the part added in this call goes to libvterm. A read may cut
// a character or an escape sequence in two, as libvterm keeps its parsing state between calls.
// Returns whether anything new came.
bool vterm_session::read_master()
{
    const std::size_t before = received_.size();
    // It ends with EIO: every descriptor of the slave side is closed, and all
    // it wrote has been read.
    if (test_support::read_available(master_, received_))
        master_open_ = false;
    vterm_input_write(vterm_, received_.data() + before, received_.size() - before);
    return received_.size() > before;
}

bool vterm_session::read_pipe()
{
    const std::size_t before = piped_output_.size();
    // At end of file the descriptor becomes -1, which tells pump to stop watching the pipe and
    // wait_for_exit that its output is complete.
    if (test_support::read_available(output_pipe_, piped_output_)) {
        close(output_pipe_);
        output_pipe_ = -1;
    }
    return piped_output_.size() > before;
}

// One round of work: waits up to `timeout` for output, takes what is there, and looks whether the
// process has ended. A closed terminal is left out, as poll would report its hang-up at once each
// time and the waiting loops would spin. With nothing to watch, poll serves as a plain pause.
void vterm_session::pump(std::chrono::milliseconds timeout)
{
    pollfd watched[2];
    nfds_t count = 0;
    if (master_open_)
        watched[count++] = {master_, POLLIN, 0};
    if (output_pipe_ >= 0 && !piped_output_held_)
        watched[count++] = {output_pipe_, POLLIN, 0};
    const int ready = poll(count > 0 ? watched : nullptr, count, static_cast<int>(timeout.count()));
    if (ready > 0) {
        for (nfds_t index = 0; index < count; ++index) {
            if (watched[index].revents == 0)
                continue;
            if (watched[index].fd == master_)
                read_master();
            else
                read_pipe();
        }
    }
    reap(false);
}

void vterm_session::reap(bool wait)
{
    // Once the end is recorded the process number is free for reuse, so it must not be waited for
    // again. Stops are not reported here, as WUNTRACED is not asked for.
    if (ended_ || pid_ <= 0)
        return;
    int status;
    const pid_t done = waitpid(pid_, &status, wait ? 0 : WNOHANG);
    if (done == pid_) {
        ended_ = true;
        end_ = end_of(status);
    }
}

std::string vterm_session::row_text(int row)
{
    // Rows count from 1 here and from 0 in libvterm. A row outside the screen, or a session whose
    // start failed, gives an empty string.
    if (row < 1 || row > options_.rows || screen_ == nullptr)
        return {};
    std::string text;
    for (int column = 0; column < options_.columns; ++column) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column}, &cell);
        if (cell.chars[0] == static_cast<uint32_t>(-1))
            continue;  // the right half of a wide character
        // A cell never written counts as a blank, so that the text after it keeps its column.
        if (cell.chars[0] == 0) {
            text += ' ';
            continue;
        }
        for (int index = 0; index < VTERM_MAX_CHARS_PER_CELL && cell.chars[index] != 0; ++index)
            append_utf8(text, cell.chars[index]);
    }
    return trim_right(text);
}

std::string vterm_session::row_colours(int row)
{
    if (row < 1 || row > options_.rows || screen_ == nullptr)
        return {};
    // Turns a libvterm colour into the number colour_cell takes: -1 for the default, the palette
    // index, or 99 for a direct RGB colour, which shows as '?' both as foreground and as
    // background.
    auto number = [](const VTermColor& colour, bool is_default) {
        if (is_default)
            return -1;
        return VTERM_COLOR_IS_INDEXED(&colour) ? static_cast<int>(colour.indexed.idx) : 99;
    };
    std::string colours;
    for (int column = 0; column < options_.columns; ++column) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column}, &cell);
        colours += colour_cell(number(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)),
                               number(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)),
                               cell.attrs.blink != 0);
    }
    return colours;
}

void vterm_session::disturb_display(std::string_view bytes)
{
    // The bytes change the display alone: the program is not told, and received_ does not contain
    // them.
    vterm_input_write(vterm_, bytes.data(), bytes.size());
}

screen_position vterm_session::cursor()
{
    if (vterm_ == nullptr)
        return {};
    VTermPos position;
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return {position.row + 1, position.col + 1};
}

// While the terminal takes no more keys, the loop pumps output. A program blocked on writing its
// output would otherwise never get to read its keys, and both sides would wait for each other.
void vterm_session::send_keys(std::string_view bytes)
{
    const auto deadline = steady::now() + default_time_limit;
    while (!bytes.empty()) {
        const ssize_t count = write(master_, bytes.data(), bytes.size());
        if (count > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno != EAGAIN) {
            ADD_FAILURE() << "typing on the terminal: " << std::strerror(errno);
            return;
        }
        if (steady::now() >= deadline) {
            ADD_FAILURE() << "the program took no more keys; " << bytes.size() << " bytes left";
            return;
        }
        pump(std::chrono::milliseconds(poll_timeout(deadline)));
    }
}

// The condition is tested before the deadline, so one that already holds succeeds even with a
// limit of 0, and one met in the last round still counts. It is called many times and should have
// no side effects.
bool vterm_session::wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = steady::now() + limit;
    for (;;) {
        if (done())
            return true;
        if (steady::now() >= deadline)
            return false;
        pump(std::chrono::milliseconds(poll_timeout(deadline)));
    }
}

termios vterm_session::settings_now() const
{
    termios settings{};
    if (tcgetattr(master_, &settings) != 0)
        ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
    return settings;
}

bool vterm_session::wait_for_raw_mode(std::chrono::milliseconds limit)
{
    return wait_until([this] { return raw_mode_on(); }, limit);
}

void vterm_session::send_signal(int signal)
{
    // After the end has been reaped the number may belong to another process, so nothing is sent.
    // Under job control the signal goes to the job's whole group and not to the shell.
    if (ended_)
        return;
    if (options_.under_job_control)
        kill(-job_, signal);
    else
        kill(pid_, signal);
}

bool vterm_session::job_stopped_and_terminal_taken_back() const
{
    // Both parts are needed: the job is stopped a few milliseconds before the shell's loop notices
    // and takes the terminal back.
    return program_stopped() && tcgetpgrp(master_) != job_;
}

bool vterm_session::program_stopped() const
{
    const pid_t program = program_process();
    std::ifstream status("/proc/" + std::to_string(program) + "/stat");
    std::string line;
    std::getline(status, line);
    // pid (name) state ...: the state follows the last ')'.
    const std::size_t name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'T';
}

void vterm_session::storm_in_background(int signal, std::chrono::milliseconds duration)
{
    // Through a pidfd, so that no signal can reach another process that
    // takes the program's number once it has ended.
    const int program = static_cast<int>(syscall(SYS_pidfd_open, program_process(), 0));
    if (program < 0) {
        ADD_FAILURE() << "pidfd_open: " << std::strerror(errno);
        return;
    }
    // The signals come from a process of their own, so the test can type and wait meanwhile. It
    // stops when the time is up or when sending fails because the program has ended; the
    // destructor kills and reaps it.
    const pid_t storm = fork();
    if (storm == 0) {
        const auto end = steady::now() + duration;
        while (steady::now() < end &&
               syscall(SYS_pidfd_send_signal, program, signal, nullptr, 0) == 0)
            usleep(50);
        _exit(0);
    }
    close(program);
    storm_ = storm;
}

bool vterm_session::wait_until_signals_taken(std::chrono::milliseconds limit)
{
    const std::string process = "/proc/" + std::to_string(program_process());
    const auto waits_with_nothing_pending = [&] {
        const long waiting = test_support::system_call_number(test_support::blocking_call::ppoll);
        // The program must be inside its ppoll call at this moment; pending signals are looked at
        // after that, so a program still busy with an earlier signal is not taken for a waiting
        // one.
        if (waiting < 0 || test_support::current_system_call(program_process()) != waiting)
            return false;
        std::ifstream status(process + "/status");
        std::string line;
        int pending_sets = 0;
        while (std::getline(status, line)) {
            if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0)
                continue;
            // Position 7 is just past the label, and a digit other than 0 means a signal is
            // pending. "ShdPnd:" followed by ...0002, for instance, is a SIGINT the program has
            // not taken yet.
            if (line.find_first_not_of("0\t ", 7) != std::string::npos)
                return false;
            ++pending_sets;
        }
        // Both the thread's set and the process's shared set must have been seen empty, so a
        // status file that could not be read does not pass for quiet.
        return pending_sets == 2;
    };
    return wait_until(waits_with_nothing_pending, limit);
}

// The slave side, opened only for a moment: while the test holds it open
// the master would never see the end of the program's output.
class slave_side {
  public:
    // O_NOCTTY keeps the terminal from becoming the test's own controlling terminal. If open
    // fails, the descriptor is -1 and the callers' next call on it fails and is reported.
    explicit slave_side(int master) : descriptor_(open(ptsname(master), O_RDWR | O_NOCTTY)) {}
    ~slave_side()
    {
        if (descriptor_ >= 0)
            close(descriptor_);
    }
    slave_side(const slave_side&) = delete;
    slave_side& operator=(const slave_side&) = delete;
    int descriptor() const { return descriptor_; }

  private:
    int descriptor_;
};

void vterm_session::hold_output(bool held)
{
    const slave_side slave(master_);
    // TCOOFF suspends the terminal's output, so the program's writes to it wait until TCOON lets
    // them go on.
    if (tcflow(slave.descriptor(), held ? TCOOFF : TCOON) != 0)
        ADD_FAILURE() << "tcflow: " << std::strerror(errno);
}

int vterm_session::keys_not_read() const
{
    const slave_side slave(master_);
    // Counts what has been typed and not yet read by the program. In line mode Linux counts
    // finished lines alone, so keys without their Enter are not included.
    int count = 0;
    if (ioctl(slave.descriptor(), FIONREAD, &count) != 0)
        ADD_FAILURE() << "FIONREAD: " << std::strerror(errno);
    return count;
}

// The next pump starts to read the pipe, which makes room for the program's waiting write.
void vterm_session::release_piped_output() { piped_output_held_ = false; }

void vterm_session::hang_up()
{
    if (master_ >= 0)
        close(master_);
    master_ = -1;
    master_open_ = false;
}

process_end vterm_session::wait_for_exit(std::chrono::milliseconds limit)
{
    const auto deadline = steady::now() + limit;
    for (;;) {
        reap(false);
        // The process alone is not enough: the terminal and the pipe must also have reached their
        // end, so that the last output is on the screen before a test looks at it. Piped output
        // still held is not read, so release it first. When time runs out, an empty process_end is
        // returned.
        if (ended_ && !master_open_ && output_pipe_ < 0)
            return end_;
        if (steady::now() >= deadline)
            return {};
        pump(std::chrono::milliseconds(poll_timeout(deadline)));
    }
}

detached_run run_without_terminal(std::string_view program, std::string_view input,
                                  std::chrono::milliseconds limit)
{
    const std::string path = program_path(program);
    int to_child[2], from_child[2], errors_from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0 ||
        pipe2(errors_from_child, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // A new session has no controlling terminal, so the program cannot reach the test's
        // terminal through /dev/tty either.
        setsid();
        prepare_child_process();
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        dup2(errors_from_child[1], 2);
        exec_program(path);
    }
    // The parent's copies of the child's ends must go, or the pipes would never show end of file.
    close(to_child[0]);
    close(from_child[1]);
    close(errors_from_child[1]);
    detached_run result;
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        close(to_child[1]);
        close(from_child[0]);
        close(errors_from_child[0]);
        return result;
    }
    // A program that ends without reading must not turn the write into a
    // SIGPIPE of the test.
    const auto old_pipe_action = signal(SIGPIPE, SIG_IGN);
    write_all(to_child[1], input);
    signal(SIGPIPE, old_pipe_action);
    // Gives the program end of file after the last byte of input.
    close(to_child[1]);

    const auto deadline = steady::now() + limit;
    int open_pipes[2] = {from_child[0], errors_from_child[0]};
    std::string* collected[2] = {&result.output, &result.errors};
    bool ended = false;
    int status = 0;
    // Goes on until the process is reaped and both pipes are finished, in whatever order that
    // happens: output can still lie in a pipe after the process has ended.
    while (!ended || open_pipes[0] >= 0 || open_pipes[1] >= 0) {
        // Out of time, the program is killed and `end` stays empty, while the output collected so
        // far is still returned.
        if (steady::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.end = {};
            for (int descriptor : open_pipes)
                if (descriptor >= 0)
                    close(descriptor);
            return result;
        }
        test_support::collect_from_pipes(open_pipes, collected, poll_timeout(deadline));
        if (!ended && waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            result.end = end_of(status);
        }
    }
    return result;
}

}  // namespace screen_test
