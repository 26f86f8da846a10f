// What the process tests and the terminal tests both need of a child
// process: the command that runs a built program (through the emulator in a
// cross build), the fresh signal state it starts from, whether it waits for
// input, how it ended, and reading its output pipes.
#pragma once

#include <sys/types.h>

#include <ostream>
#include <string>
#include <vector>

namespace test_support {

// How a process ended.
struct process_end {
    enum class kind { exited, killed, timed_out } how = kind::timed_out;
    int number = 0;  // the exit code, or the signal that killed it

    friend bool operator==(const process_end&, const process_end&) = default;
};

inline process_end exited_with(int code) { return {process_end::kind::exited, code}; }
inline process_end killed_by(int signal) { return {process_end::kind::killed, signal}; }
inline bool timed_out(const process_end& end) { return end.how == process_end::kind::timed_out; }

// The end that a wait status tells of (one that exited or was killed).
process_end end_of(int status);

std::ostream& operator<<(std::ostream& out, const process_end& end);
inline void PrintTo(const process_end& end, std::ostream* out) { *out << end; }

// In a child between fork and exec: every signal's disposition back to the
// default and none blocked, as a fresh process has them, whatever whoever
// ran the tests ignores or blocks (SIGPIPE, SIGINT in a background job).
void reset_signals_for_child();

// In a child between fork and exec: `signal` ignored, as the program is to
// inherit it. The signals glibc keeps for itself (32, 33), which its
// sigaction refuses, are ignored through the kernel directly.
void ignore_signal_for_child(int signal);

// One round of reading a child's two output pipes: waits up to `timeout_ms`
// for either to hold bytes, appends what came to its string, and closes a
// pipe that has ended, setting it to -1.
void collect_from_pipes(int (&pipes)[2], std::string* (&collected)[2], int timeout_ms);

// Reads what a non-blocking descriptor holds, appending it to `into`. True
// when the descriptor has ended (end of file, or a failure other than EAGAIN).
bool read_available(int descriptor, std::string& into);

// The words of the command that runs the built program at `path`: the path
// itself, after the emulator and its options in a cross build. Made before
// the fork; the child hands them to execvp.
std::vector<std::string> program_command(const std::string& path,
                                         std::vector<std::string> arguments = {});

// Pointers to the words of a command, ended by a null pointer, for execvp.
std::vector<char*> command_argv(std::vector<std::string>& words);

// The blocking calls whose system-call numbers /proc/PID/syscall shows: the
// waits for input, and a write into a full pipe. The numbers are learned
// once from children of this process blocked in each: under qemu-user /proc
// shows the host's numbers, not the target's.
enum class blocking_call { ppoll, poll, read, readv, select, write };

// The number /proc/PID/syscall shows for a process blocked in `wait`, or -1
// where /proc does not show system calls.
long system_call_number(blocking_call wait);

// What /proc/PID/syscall shows now: the number of the system call the
// process is blocked in, -1 when it runs, or -2 when /proc does not show it.
long current_system_call(pid_t process);

// True when the process sleeps ('S' in /proc/PID/stat).
bool sleeping(pid_t process);

}  // namespace test_support
