// Runs the built programs as processes: input from a pipe, a regular file or
// a pseudo-terminal, output to a pipe, a regular file, a device or a
// pseudo-terminal, with faults and signals on demand. Every wait has a time
// limit, so a program that hangs fails its test instead of stopping the run.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/child_process.h"

namespace program_test {

// The path of a program built into the build tree's bin directory; an
// absolute path is taken as it is.
std::string program_path(std::string_view name);

// The code page 866 bytes of a UTF-8 text; throws when a character has none.
std::string cp866(std::string_view utf8);

// Code page 866 bytes for a UTF-8 literal: "май"_cp (the bytes AC A0 A9).
inline std::string operator""_cp(const char* utf8, std::size_t length)
{
    return cp866({utf8, length});
}

enum class input_kind {
    pipe,          // bytes given at the start and with `give_input`, until `close_input`
    regular_file,  // a temporary file holding the bytes given at the start
    closed,        // descriptor 0 not open
    null_device,   // /dev/null
    terminal,      // the slave side of a pseudo-terminal; `give_input` types on it
};

enum class output_kind {
    pipe,
    regular_file,         // a temporary file, read when the program has ended
    closed,               // descriptor 1 not open
    null_device,          // /dev/null
    full_device,          // /dev/full: every write fails with ENOSPC
    pipe_without_reader,  // a pipe whose read end was closed before the start
    full_pipe,            // a pipe full when the program starts and never read: every write waits
    terminal,             // the slave side of a pseudo-terminal
};

// The terminal settings of the pseudo-terminal the program gets.
enum class terminal_mode {
    // Lines typed as usual (canonical input, Ctrl-C, Ctrl-D), but no echo and
    // no output processing: what arrives is exactly what the program wrote.
    quiet,
    // The settings a new pseudo-terminal has: echo, LF shown as CR LF.
    standard,
};

struct launch_options {
    input_kind input = input_kind::pipe;
    output_kind output = output_kind::pipe;
    bool file_size_limit_zero = false;   // RLIMIT_FSIZE 0
    bool non_blocking_input = false;     // the input pipe's read end with O_NONBLOCK set
    std::vector<int> ignored_signals;    // inherited as ignored
    std::vector<std::string> arguments;  // after the program path, which is argv[0]
    terminal_mode terminal = terminal_mode::quiet;
    std::chrono::milliseconds time_limit{10'000};
};

// The ways of connecting a program to regular files and pipes, which must
// all give the same bytes.
struct connection {
    input_kind input;
    output_kind output;
    const char* name;
};

inline constexpr connection file_and_pipe_connections[] = {
    {input_kind::pipe, output_kind::pipe, "input from a pipe, output to a pipe"},
    {input_kind::regular_file, output_kind::pipe, "input from a file, output to a pipe"},
    {input_kind::pipe, output_kind::regular_file, "input from a pipe, output to a file"},
    {input_kind::regular_file, output_kind::regular_file, "input from a file, output to a file"},
};

inline launch_options connected(const connection& way)
{
    launch_options options;
    options.input = way.input;
    options.output = way.output;
    return options;
}

using test_support::exited_with;
using test_support::killed_by;
using test_support::process_end;
using test_support::timed_out;

struct run_result {
    std::string output;  // what arrived on the pipe or terminal, or the file's contents
    process_end end;
};

// A started program. The destructor kills it if it is still running.
class running_program {
  public:
    // Starts the program. `input` is the regular file's contents, or the
    // first bytes written to the input pipe or typed on the terminal.
    running_program(std::string_view program, std::string_view input = {},
                    launch_options options = {});
    ~running_program();
    running_program(const running_program&) = delete;
    running_program& operator=(const running_program&) = delete;

    // Writes bytes to the input pipe or types them on the terminal, and
    // waits (within the time limit) until they are taken.
    void give_input(std::string_view bytes);
    // Closes the input pipe: the end of input.
    void close_input();
    // Closes the read end of the output pipe: the reader has gone.
    void close_output();

    // Waits until the output so far holds `expected`. False when the program
    // ended, closed its output or the time limit passed first.
    bool wait_for_output(std::string_view expected);
    // Waits until the program has taken all input sent to its pipe (what
    // was typed on a terminal is not counted) and is blocked waiting for
    // more. False when it ended or the time limit passed first.
    bool wait_until_waiting_for_input();
    // Waits until the program ended without closing its input. False when
    // the time limit passed first.
    bool wait_for_exit();
    // Waits until the program is blocked in a write (to a full pipe). False
    // when it ended or the time limit passed first.
    bool wait_until_blocked_writing();

    // Sends a signal to a program still running. False when kill refuses
    // it (errno says why; qemu-user cannot send every signal).
    bool send_signal(int signal);

    // Closes the input pipe, waits for the end and collects the output. A
    // program still running at the time limit is killed and reported as
    // timed out.
    run_result finish();

    // The output that arrived so far on a pipe or terminal.
    const std::string& output() const { return output_; }
    // What the output file holds now (output to a regular file only).
    std::string output_file_contents() const;

    // The terminal's present settings (terminal runs only).
    termios terminal_settings() const;
    // The settings the terminal was given at the start.
    const termios& initial_terminal_settings() const { return initial_settings_; }

  private:
    bool pump(const std::function<bool()>& done, bool poll_often);
    void read_output();
    void write_pending_input();
    void reap(bool wait);
    bool blocked_in_input_wait() const;

    launch_options options_;
    pid_t pid_ = -1;
    int pid_descriptor_ = -1;
    int input_descriptor_ = -1;   // our end of the input pipe, or the terminal master
    int output_descriptor_ = -1;  // our end of the output pipe, or the terminal master
    int terminal_master_ = -1;
    int held_output_ = -1;  // the read end of a full pipe, never read
    std::string input_file_;
    std::string output_file_;
    std::string pending_input_;
    std::string output_;
    bool output_ended_ = true;
    std::optional<process_end> end_;
    std::chrono::steady_clock::time_point deadline_;
    termios initial_settings_{};
};

// Runs a program to its end: all of `input` is given, then the input ends.
run_result run_program(std::string_view program, std::string_view input,
                       launch_options options = {});

// The run-time error message "Runtime error NNN at 0000:XXXX." CR LF with
// XXXX four upper-case hexadecimal digits.
constexpr std::size_t error_message_size = 33;

// Checks that `output` is `before` followed by exactly one run-time error
// message with the given number. Returns the message's offset on success.
struct message_check {
    bool ok = false;
    std::string explanation;
    std::uint16_t offset = 0;
};
message_check check_error_message(const std::string& output, const std::string& before,
                                  int error_number);

// The same flags and control characters.
bool same_terminal_settings(const termios& left, const termios& right);

}  // namespace program_test
