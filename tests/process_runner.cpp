/*
 * Starts a program with a chosen kind of standard input and output, feeds it, collects what it
 * writes and records how it ends. The constructor prepares the descriptors, forks, and learns
 * through a close-on-exec pipe whether exec succeeded. After that pump is the central loop: it
 * writes pending input, reads output and reaps the child until a condition holds, the program is
 * finished or the deadline passes. The wait functions are mostly conditions handed to pump, and
 * finish closes the input, waits, and kills a program that outlives its time. The deadline is set
 * once, at construction, and shared by all the waits.
 */
#include "tests/process_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "console/cp866.h"

namespace program_test {
namespace {

// Reads errno at the moment of the call, so a caller that has cleaning up to do first must save
// errno and put it back, as the constructor does around a failed fork.
[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// Every descriptor of ours lies above the standard three and closes on exec,
// even when the test binary itself runs with descriptor 0, 1 or 2 closed:
// the program gets exactly the standard descriptors it is given.
int kept_above_standard(int descriptor)
{
    if (descriptor < 0)
        fail("open");
    // F_DUPFD_CLOEXEC makes a copy at the lowest free number from 3 up, even when the descriptor
    // was high enough already. The original is then closed, so callers must go on with the
    // returned number only.
    const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    if (moved < 0)
        fail("fcntl(F_DUPFD_CLOEXEC)");
    close(descriptor);
    return moved;
}

// Resetting the variable to -1 makes a second call harmless and lets other code see from the
// number that the descriptor is gone.
void close_descriptor(int& descriptor)
{
    if (descriptor >= 0)
        close(descriptor);
    descriptor = -1;
}

// The flag belongs to the open file description, which duplicates and a forked child share. The
// two ends of a pipe have separate ones, so our end can be non-blocking while the program's end
// still blocks.
void make_non_blocking(int descriptor)
{
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) < 0)
        fail("fcntl(O_NONBLOCK)");
}

struct pipe_ends {
    int read_end = -1;
    int write_end = -1;
};

// Both ends close on exec. The child keeps its end only as the copy dup2 makes on a standard
// descriptor, since dup2 does not carry the close-on-exec flag over.
pipe_ends make_pipe()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        fail("pipe2");
    return {kept_above_standard(ends[0]), kept_above_standard(ends[1])};
}

std::string make_temporary_file(std::string_view contents)
{
    // mkostemp writes the chosen name over the X characters, so the string must be writable and
    // holds the real path afterwards. The file stays until the caller removes it; the destructor
    // of running_program does so.
    std::string path = (std::filesystem::temp_directory_path() / "program_test.XXXXXX").string();
    const int descriptor = mkostemp(path.data(), O_CLOEXEC);
    if (descriptor < 0)
        fail("mkostemp");
    std::size_t written = 0;
    while (written < contents.size()) {
        const ssize_t count =
            write(descriptor, contents.data() + written, contents.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            close(descriptor);
            fail("write " + path);
        }
        written += static_cast<std::size_t>(count);
    }
    close(descriptor);
    return path;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string read_whole_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

int open_for_child(const char* path, int flags)
{
    return kept_above_standard(open(path, flags | O_CLOEXEC));
}

// The settings of a new pseudo-terminal, made quiet when asked.
termios settings_for(terminal_mode mode)
{
    // This pair exists only to read the settings a new terminal starts with; it is closed again,
    // and forkpty later makes the one the program runs on.
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        fail("openpty");
    termios settings{};
    const int got = tcgetattr(slave, &settings);
    close(master);
    close(slave);
    if (got != 0)
        fail("tcgetattr");
    // Without echo the typed input does not show up among the program's output, and without OPOST
    // the terminal leaves line ends as written, so the output can be compared byte for byte.
    if (mode == terminal_mode::quiet) {
        settings.c_lflag &=
            ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOKE);
        settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    }
    return settings;
}

void ignore_broken_pipes_here()
{
    // A program that ends before taking all its input must not kill the test
    // binary through a write to the input pipe.
    static const bool ignored = [] {
        // The initialiser of the static runs once per process. From then on a write to a pipe
        // without a reader fails with EPIPE, which write_pending_input takes as the end of the
        // program's reading.
        signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)ignored;
}

// What the child does between fork and exec: only system calls.
struct child_plan {
    int input = -1;  // -1: leave descriptor 0 as it is (the terminal) or close it
    bool close_input = false;
    int output = -1;
    bool close_output = false;
    int error_output = -1;
    // With a soft limit of 0, a write that would make a regular file grow raises SIGXFSZ or, when
    // that signal is ignored, fails with EFBIG.
    bool file_size_limit_zero = false;
    // Inherited as ignored: signal N in bit N - 1 (glibc's sigset_t refuses
    // the signals it keeps for itself).
    std::uint64_t ignored_signals = 0;
    // Carries errno back to the parent when exec fails.
    int exec_report = -1;
    char* const* argv = nullptr;  // the command, its first word the file to run
};

// Runs in the forked child and does not return: either exec replaces the process or _exit ends it.
// It must not throw or allocate, so everything it needs is prepared in the plan before the fork.
[[noreturn]] void become_program(const child_plan& plan)
{
    // Dispositions and the signal mask come fresh: a signal that whoever ran
    // the tests ignores (SIGPIPE here, SIGINT in a background job) must not
    // be ignored already in the program.
    test_support::reset_signals_for_child();
    // Must follow the reset, which would otherwise undo it. Signal 13, for instance, is found by
    // shifting the mask right by 12.
    for (int signal = 1; signal < NSIG; ++signal)
        if ((plan.ignored_signals >> (signal - 1) & 1) != 0)
            test_support::ignore_signal_for_child(signal);

    if (plan.file_size_limit_zero) {
        rlimit limit{};
        // The limit is read first so that the hard limit keeps its value and only the soft one
        // changes.
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The sources all lie at 3 or above, so filling descriptor 0 cannot overwrite one still needed
    // for 1 or 2. On a terminal, forkpty has already set all three, and only those the plan names
    // are replaced.
    if (plan.input >= 0)
        dup2(plan.input, 0);
    else if (plan.close_input)
        close(0);
    if (plan.output >= 0)
        dup2(plan.output, 1);
    else if (plan.close_output)
        close(1);
    if (plan.error_output >= 0)
        dup2(plan.error_output, 2);

    // execvp returns only on failure. Its errno is saved at once, before the write can change it.
    execvp(plan.argv[0], plan.argv);
    const int error = errno;
    ssize_t ignored = write(plan.exec_report, &error, sizeof error);
    (void)ignored;
    // Unlike exit, _exit runs no exit handlers and flushes no stdio buffers; those are copies of
    // the test binary's, and flushing them here would write its pending text twice.
    _exit(127);
}

// One side on a terminal is enough to need forkpty; the other side may still be a file or pipe.
bool uses_terminal(const launch_options& options)
{
    return options.input == input_kind::terminal || options.output == output_kind::terminal;
}

}  // namespace

std::string program_path(std::string_view name)
{
    if (name.starts_with('/'))
        return std::string(name);
    return std::string(PROGRAM_DIRECTORY) + "/" + std::string(name);
}

std::string cp866(std::string_view utf8)
{
    std::string bytes;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        // The lead byte gives the length: 0xD0 >> 5 is 6, so two bytes. Lead bytes of four-byte
        // sequences and stray continuation bytes give 0 and are refused below, together with a
        // sequence cut off by the end of the text.
        const std::size_t length = lead < 0x80          ? 1
                                   : (lead >> 5) == 0x6 ? 2
                                   : (lead >> 4) == 0xE ? 3
                                                        : 0;
        if (length == 0 || at + length > utf8.size())
            throw std::invalid_argument("not UTF-8: " + std::string(utf8));
        // The lead byte's payload bits come first, then six bits from each further byte. For D0 BA
        // that is 0x10, then 0x10 << 6 | 0x3A = 0x43A, the letter к, which is byte AA in code page
        // 866.
        char32_t code_point = length == 1 ? lead : length == 2 ? (lead & 0x1F) : (lead & 0x0F);
        for (std::size_t index = 1; index < length; ++index)
            code_point = (code_point << 6) | (static_cast<unsigned char>(utf8[at + index]) & 0x3F);
        const int byte = console::cp866_from_unicode(code_point);
        if (byte < 0)
            throw std::invalid_argument("no code page 866 form: " + std::string(utf8));
        bytes.push_back(static_cast<char>(byte));
        at += length;
    }
    return bytes;
}

// The time limit counts from here and covers the program's whole run, not each wait separately.
// All files, pipes and the plan are made before the fork; the input for a pipe or terminal is only
// queued and goes out when pump first runs.
running_program::running_program(std::string_view program, std::string_view input,
                                 launch_options options)
    : options_(std::move(options)),
      deadline_(std::chrono::steady_clock::now() + options_.time_limit)
{
    ignore_broken_pipes_here();
    const bool on_terminal = uses_terminal(options_);

    const std::string path = program_path(program);
    std::vector<std::string> command = test_support::program_command(path, options_.arguments);
    const std::vector<char*> argv = test_support::command_argv(command);

    // Descriptors the child takes over; ours are closed after the fork.
    int child_input = -1;
    int child_output = -1;
    int child_error = -1;
    child_plan plan;

    switch (options_.input) {
    case input_kind::pipe: {
        const pipe_ends ends = make_pipe();
        child_input = ends.read_end;
        input_descriptor_ = ends.write_end;
        // If our end could block, a large input might stop us in write while the program is itself
        // blocked on output we are not reading.
        make_non_blocking(input_descriptor_);
        if (options_.non_blocking_input)
            make_non_blocking(child_input);
        pending_input_ = input;
        break;
    }
    case input_kind::regular_file:
        input_file_ = make_temporary_file(input);
        child_input = open_for_child(input_file_.c_str(), O_RDONLY);
        break;
    case input_kind::closed:
        plan.close_input = true;
        break;
    case input_kind::null_device:
        child_input = open_for_child("/dev/null", O_RDONLY);
        break;
    case input_kind::terminal:
        pending_input_ = input;
        break;
    }

    switch (options_.output) {
    case output_kind::pipe: {
        const pipe_ends ends = make_pipe();
        child_output = ends.write_end;
        output_descriptor_ = ends.read_end;
        make_non_blocking(output_descriptor_);
        // Tells pump that there is output to collect: it polls this end and does not count the
        // program as finished until read_output has seen the end.
        output_ended_ = false;
        break;
    }
    case output_kind::regular_file:
        output_file_ = make_temporary_file({});
        child_output = open_for_child(output_file_.c_str(), O_WRONLY | O_TRUNC);
        break;
    case output_kind::closed:
        plan.close_output = true;
        break;
    case output_kind::null_device:
        child_output = open_for_child("/dev/null", O_WRONLY);
        break;
    case output_kind::full_device:
        // Writes to /dev/full fail with ENOSPC, as on a full disk.
        child_output = open_for_child("/dev/full", O_WRONLY);
        break;
    case output_kind::pipe_without_reader: {
        pipe_ends ends = make_pipe();
        // With no reader left before the program even starts, its first write raises SIGPIPE or
        // fails with EPIPE.
        close_descriptor(ends.read_end);
        child_output = ends.write_end;
        break;
    }
    case output_kind::full_pipe: {
        const pipe_ends ends = make_pipe();
        child_output = ends.write_end;
        // Kept open but not read: closing it would turn the program's blocked write into a broken
        // pipe.
        held_output_ = ends.read_end;
        // Filled through the write end made non-blocking for a moment (the
        // flag belongs to the pipe's end, which the child gets).
        const int flags = fcntl(child_output, F_GETFL);
        fcntl(child_output, F_SETFL, flags | O_NONBLOCK);
        // A write of this size to a pipe goes in whole or not at all, so the large blocks can stop
        // with some room left; the single bytes then fill it.
        const std::string blanks(4096, ' ');
        while (write(child_output, blanks.data(), blanks.size()) > 0) {
        }
        while (write(child_output, blanks.data(), 1) > 0) {
        }
        // Blocking again, so that the program waits in its write instead of getting EAGAIN.
        fcntl(child_output, F_SETFL, flags);
        break;
    }
    case output_kind::terminal:
        output_ended_ = false;
        break;
    }

    // The program's diagnostics (a sanitizer's report) go where ours go, and
    // never onto the terminal under test.
    child_error = fcntl(2, F_DUPFD_CLOEXEC, 3);
    // Descriptor 2 may be closed in the test binary itself; the diagnostics are then dropped.
    if (child_error < 0)
        child_error = open_for_child("/dev/null", O_WRONLY);

    pipe_ends exec_report = make_pipe();
    plan.input = child_input;
    plan.output = child_output;
    plan.error_output = child_error;
    plan.file_size_limit_zero = options_.file_size_limit_zero;
    // Signal numbers must lie from 1 to 64 to fit the mask; signal 1 is bit 0.
    for (const int signal : options_.ignored_signals)
        plan.ignored_signals |= std::uint64_t{1} << (signal - 1);
    plan.exec_report = exec_report.write_end;
    plan.argv = argv.data();

    if (on_terminal) {
        // Handing the settings to forkpty puts them in force before the program starts, so it
        // cannot see the terminal with other ones.
        initial_settings_ = settings_for(options_.terminal);
        int master = -1;
        pid_ = forkpty(&master, nullptr, &initial_settings_, nullptr);
        if (pid_ == 0)
            become_program(plan);
        if (pid_ > 0) {
            // Input and output may both use this one descriptor, which is why the other methods
            // compare with terminal_master_ before closing either.
            terminal_master_ = kept_above_standard(master);
            make_non_blocking(terminal_master_);
            if (options_.input == input_kind::terminal)
                input_descriptor_ = terminal_master_;
            if (options_.output == output_kind::terminal)
                output_descriptor_ = terminal_master_;
        }
    } else {
        pid_ = fork();
        if (pid_ == 0)
            become_program(plan);
    }
    // Saved because the closes below may change errno.
    const int fork_error = errno;

    // Our copies of the child's ends must go: while we held the write end of the output pipe,
    // reading it would not reach an end, and the read of the exec report below would wait forever.
    close_descriptor(child_input);
    close_descriptor(child_output);
    close_descriptor(child_error);
    close_descriptor(exec_report.write_end);
    if (pid_ < 0) {
        close_descriptor(exec_report.read_end);
        errno = fork_error;
        fail("fork");
    }

    // The report pipe closes on exec; a number on it is exec's error.
    int exec_error = 0;
    ssize_t got;
    // Blocks until the child has either run the program, which closes the pipe and gives 0 bytes,
    // or sent an error number. After this the process is the program and no longer a copy of the
    // test binary.
    do
        got = read(exec_report.read_end, &exec_error, sizeof exec_error);
    while (got < 0 && errno == EINTR);
    close_descriptor(exec_report.read_end);
    if (got > 0) {
        // The child is on its way to _exit(127); it is collected here so that no zombie remains.
        // errno is set afterwards because reap may change it.
        reap(true);
        errno = exec_error;
        fail("exec " + path);
    }

    // A process descriptor becomes readable when the process ends, so poll can wait for that
    // together with the pipes. Where the kernel refuses one, pump asks every 2 ms instead.
    const long descriptor = syscall(SYS_pidfd_open, pid_, 0);
    if (descriptor >= 0)
        pid_descriptor_ = kept_above_standard(static_cast<int>(descriptor));
}

// A test may leave early on a failed check, so a program still running is killed and collected
// here. The terminal's descriptor can stand in for input, output or both and must be closed only
// once.
running_program::~running_program()
{
    if (!end_) {
        kill(pid_, SIGKILL);
        reap(true);
    }
    if (input_descriptor_ != terminal_master_)
        close_descriptor(input_descriptor_);
    if (output_descriptor_ != terminal_master_)
        close_descriptor(output_descriptor_);
    close_descriptor(terminal_master_);
    close_descriptor(held_output_);
    close_descriptor(pid_descriptor_);
    if (!input_file_.empty())
        unlink(input_file_.c_str());
    if (!output_file_.empty())
        unlink(output_file_.c_str());
}

// With wait false this only asks and leaves end_ empty while the program runs. Once end_ is set,
// the process number may be given to another process, so kill is called only while end_ is empty.
void running_program::reap(bool wait)
{
    if (end_)
        return;
    int status = 0;
    pid_t got;
    do
        got = waitpid(pid_, &status, wait ? 0 : WNOHANG);
    while (got < 0 && errno == EINTR);
    if (got != pid_)
        return;
    if (!WIFEXITED(status) && !WIFSIGNALED(status))
        return;
    end_ = test_support::end_of(status);
    close_descriptor(pid_descriptor_);
}

// Reads until nothing is left for now. This relies on the descriptor being non-blocking; otherwise
// the last read would hang.
void running_program::read_output()
{
    char chunk[4096];
    while (!output_ended_) {
        const ssize_t count = read(output_descriptor_, chunk, sizeof chunk);
        if (count > 0) {
            output_.append(chunk, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // The end of the pipe, or EIO once the terminal's slave side is closed.
        output_ended_ = true;
        // The terminal stays open, because input and terminal_settings may still need it.
        if (output_descriptor_ != terminal_master_)
            close_descriptor(output_descriptor_);
    }
}

// Sends as much as the pipe or terminal takes now and keeps the rest for the next round of pump.
void running_program::write_pending_input()
{
    while (!pending_input_.empty()) {
        const ssize_t count =
            write(input_descriptor_, pending_input_.data(), pending_input_.size());
        if (count > 0) {
            pending_input_.erase(0, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        pending_input_.clear();  // the program no longer reads its input
    }
}

// Returns true only when done holds. It is asked before the other checks, so a condition already
// met succeeds even after the deadline.
bool running_program::pump(const std::function<bool()>& done, bool poll_often)
{
    for (;;) {
        if (done())
            return true;
        // Both are needed: a program that has ended may have left output in the pipe that is not
        // read yet.
        if (end_ && output_ended_)
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline_)
            return false;
        // Rounded up, since a remaining 0.4 ms cut down to 0 would make poll return at once and
        // the loop spin until the deadline.
        auto timeout = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now).count();
        // Without a process descriptor the end is seen by asking; a state
        // in /proc is only seen by asking.
        if (poll_often || (!end_ && pid_descriptor_ < 0))
            timeout = std::min<decltype(timeout)>(timeout, 2);

        pollfd watched[3];
        nfds_t count = 0;
        int output_index = -1;
        int input_index = -1;
        if (!output_ended_) {
            output_index = static_cast<int>(count);
            watched[count++] = {output_descriptor_, POLLIN, 0};
        }
        if (!pending_input_.empty() && input_descriptor_ >= 0) {
            input_index = static_cast<int>(count);
            watched[count++] = {input_descriptor_, POLLOUT, 0};
        }
        if (!end_ && pid_descriptor_ >= 0)
            watched[count++] = {pid_descriptor_, POLLIN, 0};

        // After an interrupting signal the revents fields are still the zeros set above, so
        // nothing is handled and the loop starts over.
        if (poll(watched, count, static_cast<int>(timeout)) < 0 && errno != EINTR)
            fail("poll");
        // Not only POLLIN counts: a hang-up or error must also lead to a read, which is what finds
        // the end.
        if (output_index >= 0 && watched[output_index].revents != 0)
            read_output();
        if (input_index >= 0 && watched[input_index].revents != 0)
            write_pending_input();
        reap(false);
    }
}

// Returns once the system has taken the bytes, which does not mean that the program has read them.
void running_program::give_input(std::string_view bytes)
{
    pending_input_.append(bytes);
    pump([this] { return pending_input_.empty(); }, false);
}

void running_program::close_input()
{
    if (options_.input != input_kind::pipe || input_descriptor_ < 0)
        return;
    // Queued input goes out first; the close then shows the program the end of its input.
    pump([this] { return pending_input_.empty(); }, false);
    close_descriptor(input_descriptor_);
}

void running_program::close_output()
{
    if (options_.output != output_kind::pipe || output_ended_)
        return;
    // The program's later writes meet a pipe without a reader. Marking the output as ended keeps
    // pump from polling a closed descriptor.
    close_descriptor(output_descriptor_);
    output_ended_ = true;
}

// Searches everything written since the start, so text that came before the call counts too.
bool running_program::wait_for_output(std::string_view expected)
{
    return pump([&] { return output_.find(expected) != std::string::npos; }, false);
}

bool running_program::wait_until_waiting_for_input()
{
    // Going to sleep in a system call wakes no poll, so the state has to be asked for often.
    return pump([this] { return !end_ && blocked_in_input_wait(); }, true);
}

bool running_program::wait_for_exit()
{
    return pump([this] { return end_.has_value(); }, false);
}

// For a program that has already ended this sends nothing and returns true.
bool running_program::send_signal(int signal) { return end_ || kill(pid_, signal) == 0; }

bool running_program::wait_until_blocked_writing()
{
    const long writing = test_support::system_call_number(test_support::blocking_call::write);
    // The check on writing keeps a negative number, meaning no such call, from matching the
    // negative results of current_system_call.
    return pump(
        [&] { return !end_ && writing >= 0 && test_support::current_system_call(pid_) == writing; },
        true);
}

bool running_program::blocked_in_input_wait() const
{
    // Input still in the pipe is input not yet taken: a wait seen now may be
    // the one from before it was sent.
    if (!pending_input_.empty())
        return false;
    // FIONREAD counts the bytes still in the pipe: they have left our queue, but the program has
    // not read them yet.
    int unread = 0;
    if (options_.input == input_kind::pipe && input_descriptor_ >= 0 &&
        ioctl(input_descriptor_, FIONREAD, &unread) == 0 && unread > 0)
        return false;
    if (!test_support::sleeping(pid_))
        return false;
    // Sleeping; in a wait for input when the system call says so. Where
    // /proc does not show system calls, sleeping has to do.
    using test_support::blocking_call;
    const long number = test_support::current_system_call(pid_);
    if (number == -2)
        return true;
    if (number < 0)
        return false;  // running
    for (const blocking_call wait : {blocking_call::ppoll, blocking_call::poll, blocking_call::read,
                                     blocking_call::readv, blocking_call::select})
        if (number == test_support::system_call_number(wait))
            return true;
    return false;
}

// Closing the input lets a program that reads to the end finish. The result is complete only when
// the process has ended and its output has been read to the end.
run_result running_program::finish()
{
    close_input();
    pump([this] { return end_.has_value() && output_ended_; }, false);
    if (!end_) {
        kill(pid_, SIGKILL);
        reap(true);
        // Replaces the SIGKILL that reap has just recorded, so that a timeout does not look like a
        // death by signal.
        end_ = process_end{};  // timed out
    }
    // What a killed program left in the pipe or terminal.
    if (!output_ended_) {
        // After a timeout the deadline has already passed, so the rest gets two seconds more. The
        // limit is needed because a process started by the program may still hold the output open.
        const auto limit = deadline_ + std::chrono::seconds(2);
        while (!output_ended_ && std::chrono::steady_clock::now() < limit) {
            pollfd watched = {output_descriptor_, POLLIN, 0};
            poll(&watched, 1, 10);
            read_output();
        }
    }
    // Read only now, when the program has ended and writes no more.
    if (options_.output == output_kind::regular_file)
        output_ = read_whole_file(output_file_);
    return {output_, *end_};
}

std::string running_program::output_file_contents() const { return read_whole_file(output_file_); }

termios running_program::terminal_settings() const
{
    termios settings{};
    if (terminal_master_ < 0 || tcgetattr(terminal_master_, &settings) != 0)
        fail("tcgetattr");
    return settings;
}

run_result run_program(std::string_view program, std::string_view input, launch_options options)
{
    running_program running(program, input, std::move(options));
    return running.finish();
}

message_check check_error_message(const std::string& output, const std::string& before,
                                  int error_number)
{
    message_check check;
    std::ostringstream expected_start;
    // The number is written as three digits: 106 gives 1, 0 and 6, and an error 5 would give 005.
    expected_start << "Runtime error " << error_number / 100 << error_number / 10 % 10
                   << error_number % 10 << " at 0000:";
    const std::string start = expected_start.str();
    // Comparing the total size first rules out text after the message and makes the fixed
    // positions below valid.
    if (output.size() != before.size() + error_message_size ||
        output.compare(0, before.size(), before) != 0) {
        check.explanation = "expected the output before the message, then the message alone";
        return check;
    }
    const std::string message = output.substr(before.size());
    if (message.compare(0, start.size(), start) != 0 ||
        message.compare(start.size() + 4, std::string::npos, ".\r\n") != 0) {
        check.explanation = "expected \"" + start + "XXXX.\\r\\n\"";
        return check;
    }
    for (std::size_t index = start.size(); index < start.size() + 4; ++index) {
        const char digit = message[index];
        const bool upper_hexadecimal =
            (digit >= '0' && digit <= '9') || (digit >= 'A' && digit <= 'F');
        if (!upper_hexadecimal) {
            check.explanation = "the offset is not four upper-case hexadecimal digits";
            return check;
        }
        // Builds the offset digit by digit: 1A2F goes through 1, 26 and 418 to 6703. Four digits
        // always fit in 16 bits.
        check.offset = static_cast<std::uint16_t>(check.offset * 16 +
                                                  (digit <= '9' ? digit - '0' : digit - 'A' + 10));
    }
    check.ok = true;
    return check;
}

// Compared field by field, as the bytes of the whole structure could include padding that differs
// between equal settings.
bool same_terminal_settings(const termios& left, const termios& right)
{
    return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag &&
           left.c_cflag == right.c_cflag && left.c_lflag == right.c_lflag &&
           std::memcmp(left.c_cc, right.c_cc, sizeof left.c_cc) == 0 &&
           cfgetispeed(&left) == cfgetispeed(&right) && cfgetospeed(&left) == cfgetospeed(&right);
}

}  // namespace program_test
