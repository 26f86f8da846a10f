// The screen programs on a pseudo-terminal, their output fed into libvterm,
// so that a test reads the screen as a terminal shows it: rows of text and
// the cursor. Also what the screen tests share with the tmux runs: the
// common view of a terminal, the dialogue steps, and the screen that lines
// written one after another leave on a terminal.
//
// Rows and columns count from 1 here: row 1 is the top row, column 1 the left
// edge. Every wait has a time limit, so a program that hangs fails its test
// instead of stopping the run.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/child_process.h"

struct VTerm;
struct VTermScreen;

namespace screen_test {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds default_time_limit = 10s;

// The path of a program built into the build tree's bin directory; an
// absolute path is taken as it is.
std::string program_path(std::string_view name);

// The colours of a cell as row_colours shows them, from the terminal's own
// colour numbers (0 to 15 in the terminal's order: black, red, green,
// yellow, blue, magenta, cyan, white, then the bright ones; -1 for its
// default colour) and blink.
std::string colour_cell(int foreground, int background, bool blink);

// `count` cells of the same colours, as row_colours shows them
// (colour_cells(3, "1E") is "1E1E1E").
std::string colour_cells(int count, std::string_view colours);

// The number of characters of a UTF-8 text (all of them one cell wide here).
int characters(std::string_view utf8);

struct screen_position {
    int row = 0;
    int column = 0;

    friend bool operator==(const screen_position&, const screen_position&) = default;
};
std::ostream& operator<<(std::ostream& out, const screen_position& position);
inline void PrintTo(const screen_position& position, std::ostream* out) { *out << position; }

using test_support::end_of;
using test_support::exited_with;
using test_support::killed_by;
using test_support::process_end;

// A terminal with a program running on it, as a test sees it: libvterm in
// this process, or a tmux pane.
class terminal_view {
  public:
    virtual ~terminal_view() = default;

    virtual int rows() const = 0;
    virtual int columns() const = 0;
    // The text of a row, trailing blanks dropped.
    virtual std::string row_text(int row) = 0;
    // The colours of a row's cells, two characters a cell as the screen's
    // attribute byte in hexadecimal ("1E" yellow on blue, "C0" black on red
    // blinking), "--" for a cell in the terminal's default colours.
    virtual std::string row_colours(int row) = 0;
    virtual screen_position cursor() = 0;
    // Types keys: the bytes a terminal sends for them.
    virtual void send_keys(std::string_view bytes) = 0;
    // Keeps the terminal up to date until `done` holds; false when the time
    // limit passed first.
    virtual bool wait_until(const std::function<bool()>& done,
                            std::chrono::milliseconds limit = default_time_limit) = 0;

    // Every row, numbered, and the cursor: for failure messages.
    std::string dump();
};

// Waits until the cursor stands right after `prompt` at the start of its row,
// i.e. the program asks and waits for the answer.
bool wait_for_prompt(terminal_view& terminal, std::string_view prompt);

// Types `keys` and waits until the cursor's row reads `row_text` with the
// cursor right after it.
bool type_and_wait(terminal_view& terminal, std::string_view keys, std::string_view row_text);

// array_sum's dialogue up to its closing wait: waits for " N = ", answers
// with `count`, then each value after its "A [ i ] = " (or, typed ahead, all
// of them at once), and waits until the sum is written. False when a prompt
// or the sum did not come in time.
bool array_sum_dialogue(terminal_view& terminal, std::string_view count,
                        const std::vector<std::string>& values, bool typed_ahead = false);

// What a terminal shows after `lines` were written one after the other, each
// followed by CR LF but the last, at whose end the cursor stays: a line of L
// characters takes L / columns + 1 rows, so one that fills a row exactly is
// followed by an empty one. Rows that do not fit have scrolled away.
struct expected_screen {
    std::vector<std::string> rows;  // trailing blanks dropped, like row_text
    screen_position cursor;
};
expected_screen screen_after(const std::vector<std::string>& lines, int columns, int rows);

// True when every row and the cursor are as expected.
bool shows(terminal_view& terminal, const expected_screen& expected);
// Checks every row and the cursor against `expected`.
void expect_screen(terminal_view& terminal, const expected_screen& expected);
// Waits until the terminal shows `expected`, then checks it.
void expect_screen_soon(terminal_view& terminal, const expected_screen& expected);

// The same flags, control characters and speeds.
bool same_terminal_settings(const termios& left, const termios& right);
// Canonical input and echo both off: the screen unit's raw mode.
bool in_raw_mode(const termios& settings);

// Where the child's standard input and output go; by default both are the
// terminal.
enum class input_source { terminal, null_device, regular_file, closed };
enum class output_target { terminal, pipe, closed };

struct session_options {
    int rows = 25;
    int columns = 80;
    input_source input = input_source::terminal;
    std::string input_file_contents;  // for input_source::regular_file
    output_target output = output_target::terminal;
    // What the terminal shows before the program starts, as bytes written
    // to it (a shell's earlier output).
    std::string earlier_output;
    // Changes to the new terminal's settings before the program starts.
    std::function<void(termios&)> adjust_settings;
    // Keys typed before the program starts, while the terminal is still in
    // its cooked line mode (a cooked terminal turns their Enter into LF).
    std::string typed_before_start;
    // Signals the program inherits as blocked, and as ignored.
    std::vector<int> blocked_signals;
    std::vector<int> ignored_signals;
    // Started by a stand-in shell with job control: the program is a job in
    // a process group of its own, the terminal's foreground group, and the
    // shell stays in the session, so that SIGTSTP can stop it. (Otherwise
    // its group is orphaned and SIGTSTP stops nothing.) As bash does, the
    // shell takes the terminal back when the job stops, passes a hang-up on
    // to the job a moment after it got it itself, and ends as the job ended.
    // Signals then go to the job's group.
    bool under_job_control = false;
    // With under_job_control: started as `program &`, in the background.
    bool in_background = false;
    // The pseudo-terminal tells a size of 0 x 0 (the emulator keeps its
    // rows and columns).
    bool no_size_told = false;
    // Descriptor 2 is closed too (with input_source::closed and
    // output_target::closed: no standard descriptor is open). The program
    // gets a descriptor of the terminal on 100 instead, so that the master
    // never finds the terminal without one before the program opens it.
    bool error_output_closed = false;
    // The terminal's line mode is locked (TIOCSLCKTRMIOS) before the start:
    // canonical input, echo and the key signals stay as they are, whatever
    // the program sets. Needs root; see line_mode_locked().
    bool lock_line_mode = false;
    // The output pipe is full when the program starts (of blanks) and is not
    // read until release_piped_output: the program's writes to it wait.
    bool hold_piped_output = false;
};

// A program started with forkpty, its terminal emulated by libvterm. The
// destructor kills the program if it still runs.
class vterm_session : public terminal_view {
  public:
    explicit vterm_session(std::string_view program, session_options options = {});
    ~vterm_session() override;
    vterm_session(const vterm_session&) = delete;
    vterm_session& operator=(const vterm_session&) = delete;

    // The terminal takes a new size, as when its window is resized: the
    // emulator's screen first, then the terminal's, which signals the program.
    void resize(int columns, int rows);

    int rows() const override { return options_.rows; }
    int columns() const override { return options_.columns; }
    std::string row_text(int row) override;
    std::string row_colours(int row) override;
    screen_position cursor() override;
    void send_keys(std::string_view bytes) override;
    bool wait_until(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = default_time_limit) override;

    // The terminal's settings as the master reports them (on Linux, the
    // slave's), and as they were before the program started.
    termios settings_now() const;
    const termios& settings_before() const { return settings_before_; }
    bool raw_mode_on() const { return in_raw_mode(settings_now()); }
    // Waits until the program has put the terminal in raw mode.
    bool wait_for_raw_mode(std::chrono::milliseconds limit = default_time_limit);

    void send_signal(int signal);
    // The stand-in shell's job control (under_job_control only): `fg`, `bg`,
    // and `kill -SIGNAL %1` (the signal, then SIGCONT, as bash sends them to
    // a job).
    void bring_job_to_foreground();
    void continue_job_in_background();
    void kill_job(int signal);
    // The job stands still, and the stand-in shell has taken the terminal
    // back: the job is no longer its foreground group.
    bool job_stopped_and_terminal_taken_back() const;
    // The program's process: the job under job control.
    pid_t program_process() const { return job_ > 0 ? job_ : pid_; }
    // Whether lock_line_mode took: false where this process may not lock a
    // terminal.
    bool line_mode_locked() const { return line_mode_locked_; }
    // Sends the signal again and again from a process of its own, for about
    // `duration`, while the test goes on; the destructor waits for it.
    void storm_in_background(int signal, std::chrono::milliseconds duration);
    // Waits until the program has taken every signal sent to it and waits
    // for a key again: blocked in ppoll with no signal pending.
    bool wait_until_signals_taken(std::chrono::milliseconds limit = default_time_limit);
    // True when the program stands still, stopped by a signal.
    bool program_stopped() const;
    // Holds the terminal's output back (as XOFF would), or lets it go on.
    void hold_output(bool held);
    // Bytes typed that the program has not read yet.
    int keys_not_read() const;
    // Starts reading the output pipe that hold_piped_output held back.
    void release_piped_output();
    // Closes the master side, as when a terminal window is closed: the
    // program's terminal hangs up. The screen is not followed any more.
    void hang_up();
    // Keeps reading until the program has ended and everything it wrote has
    // arrived; timed_out when the time limit passed first.
    process_end wait_for_exit(std::chrono::milliseconds limit = default_time_limit);
    bool running() const { return !ended_; }

    // What arrived on the standard output pipe (output_target::pipe).
    const std::string& piped_output() const { return piped_output_; }
    // Whether the emulated terminal shows its cursor.
    bool cursor_shown() const { return cursor_shown_; }
    // Every byte the terminal received, as the master read it.
    const std::string& received() const { return received_; }
    // Changes what the emulated terminal shows without the program knowing,
    // as if the display had lost its content.
    void disturb_display(std::string_view bytes);

  private:
    // Reads what is there, waiting at most `timeout` for the first of it.
    void pump(std::chrono::milliseconds timeout);
    bool read_master();
    bool read_pipe();
    void reap(bool wait);

    session_options options_;
    void tell_shell(char order, int signal = 0);

    pid_t pid_ = -1;
    pid_t job_ = -1;
    pid_t storm_ = -1;
    int shell_orders_ = -1;  // our end of the pipe the stand-in shell takes orders from
    bool line_mode_locked_ = false;
    bool cursor_shown_ = true;
    int master_ = -1;
    int output_pipe_ = -1;
    bool master_open_ = false;
    bool piped_output_held_ = false;
    bool ended_ = false;
    process_end end_;
    termios settings_before_{};
    std::string piped_output_;
    std::string received_;
    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
};

// A program started with no controlling terminal at all: a new session with
// pipes for standard input, output and error.
struct detached_run {
    std::string output;
    std::string errors;
    process_end end;
};
detached_run run_without_terminal(std::string_view program, std::string_view input,
                                  std::chrono::milliseconds limit = default_time_limit);

}  // namespace screen_test
