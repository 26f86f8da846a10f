/*
 * Prepares, drains and watches child processes: signal state before exec, command words, output
 * pipes, wait status, and what /proc says of a process. The part with a flow of its own learns
 * system-call numbers. On its first call system_call_number has learn_system_call_number fork a
 * child per blocking call, block_in parks that child there, and current_system_call with sleeping
 * samples it until the number settles. The numbers then stay for the life of the process, to be
 * compared with what current_system_call shows of a program under test.
 */
#include "tests/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/program_runner.h"

namespace test_support {

process_end end_of(int status)
{
    // What is no exit is taken as a death by signal, so the status must be a final one; that of a
    // stopped child, as WUNTRACED reports it, would give a false signal number.
    if (WIFEXITED(status))
        return exited_with(WEXITSTATUS(status));
    return killed_by(WTERMSIG(status));
}

std::ostream& operator<<(std::ostream& out, const process_end& end)
{
    switch (end.how) {
    case process_end::kind::exited:
        return out << "exit code " << end.number;
    case process_end::kind::killed:
        return out << "killed by signal " << end.number << " (" << strsignal(end.number) << ")";
    case process_end::kind::timed_out:
        break;
    }
    return out << "still running at the time limit";
}

void reset_signals_for_child()
{
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        sigaction(signal_number, &default_action, nullptr);
    // Unblocking comes last: a signal held back until now then meets the default action and not a
    // handler the child took over from its parent at fork.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

void ignore_signal_for_child(int signal)
{
    struct sigaction ignoring = {};
    ignoring.sa_handler = SIG_IGN;
    if (sigaction(signal, &ignoring, nullptr) == 0 || errno != EINVAL)
        return;
    // The kernel's form of the action, the same on every architecture the
    // tests run on: handler, flags, restorer, then a mask of 64 signals.
    struct {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        unsigned long blocked[64 / (8 * sizeof(unsigned long))];
    } kernel_action = {SIG_IGN, 0, nullptr, {}};
    // The last argument is the mask's size in bytes, which the kernel checks: 8, from one 64-bit
    // unsigned long or two of 32 bits.
    syscall(SYS_rt_sigaction, signal, &kernel_action, nullptr, sizeof kernel_action.blocked);
}

void collect_from_pipes(int (&pipes)[2], std::string* (&collected)[2], int timeout_ms)
{
    pollfd watched[2];
    // Maps a place in `watched` back to its pipe: with pipes {-1, 7} the one entry holds
    // descriptor 7 and which[0] is 1.
    int which[2];
    nfds_t count = 0;
    for (int index = 0; index < static_cast<int>(std::size(pipes)); ++index) {
        if (pipes[index] >= 0) {
            which[count] = index;
            watched[count++] = {pipes[index], POLLIN, 0};
        }
    }
    // With both pipes ended poll just sleeps for the timeout, so a caller's loop does not spin. A
    // timeout or an interrupted poll leaves the strings as they were.
    if (poll(count > 0 ? watched : nullptr, count, timeout_ms) <= 0)
        return;
    for (nfds_t index = 0; index < count; ++index) {
        if (watched[index].revents == 0)
            continue;
        char bytes[4096];
        const ssize_t got = read(watched[index].fd, bytes, sizeof bytes);
        if (got > 0) {
            collected[which[index]]->append(bytes, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            close(watched[index].fd);
            pipes[which[index]] = -1;
        }
    }
}

bool read_available(int descriptor, std::string& into)
{
    char bytes[4096];
    for (;;) {
        const ssize_t count = read(descriptor, bytes, sizeof bytes);
        if (count > 0)
            into.append(bytes, static_cast<std::size_t>(count));
        else if (count < 0 && errno == EINTR)
            continue;
        else
            return !(count < 0 && errno == EAGAIN);
    }
}

std::vector<std::string> program_command(const std::string& path,
                                         std::vector<std::string> arguments)
{
    std::vector<std::string> words;
    for (const char* const* word = program_runner; *word != nullptr; ++word)
        words.emplace_back(*word);
    words.push_back(path);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

std::vector<char*> command_argv(std::vector<std::string>& words)
{
    // The pointers lead into the strings of `words`, which must stay alive and unchanged as long
    // as the result is in use.
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

long current_system_call(pid_t process)
{
    std::ifstream file("/proc/" + std::to_string(process) + "/syscall");
    std::string first;
    if (!(file >> first))
        return -2;
    if (first.empty() || !std::isdigit(static_cast<unsigned char>(first[0])))
        return -1;  // "running"
    return std::stol(first);
}

bool sleeping(pid_t process)
{
    std::ifstream file("/proc/" + std::to_string(process) + "/stat");
    std::string status;
    std::getline(file, status);
    // pid (name) state ...: the state follows the last ')'.
    const std::size_t name_end = status.rfind(')');
    // For "12 (a) b) S 1" the last ')' is the one after b, and S stands two places on. A file that
    // could not be read gives an empty line and so false.
    return name_end != std::string::npos && name_end + 2 < status.size() &&
           status[name_end + 2] == 'S';
}

namespace {

// In a child: blocks in `wait` on a pipe that never gets a byte, or for a
// write, on the other end of it once it is full.
[[noreturn]] void block_in(blocking_call wait, int never_ready, int never_read)
{
    char byte;
    pollfd watched = {never_ready, POLLIN, 0};
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(never_ready, &readable);
    iovec into = {&byte, 1};
    // The child holds copies of both pipe ends, so a reading call meets no end of file and the
    // last write no missing reader.
    switch (wait) {
    case blocking_call::ppoll:
        ppoll(&watched, 1, nullptr, nullptr);
        break;
    case blocking_call::poll:
        poll(&watched, 1, -1);
        break;
    case blocking_call::read:
        (void)!read(never_ready, &byte, 1);
        break;
    case blocking_call::readv:
        (void)!readv(never_ready, &into, 1);
        break;
    case blocking_call::select:
        select(never_ready + 1, &readable, nullptr, nullptr, nullptr);
        break;
    case blocking_call::write:
        // Filled without blocking, so that the loop stops at the first write that finds no room;
        // with the flag off again, the next write sleeps.
        fcntl(never_read, F_SETFL, O_NONBLOCK);
        while (write(never_read, &byte, 1) == 1) {
        }
        fcntl(never_read, F_SETFL, 0);
        (void)!write(never_read, &byte, 1);
        break;
    }
    _exit(0);
}

// The number a child blocked in `wait` shows: the same in several looks
// one after another once it sleeps, so that no step on its way there counts.
long learn_system_call_number(blocking_call wait)
{
    int never_ready[2];
    if (pipe(never_ready) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0)
        block_in(wait, never_ready[0], never_ready[1]);
    long number = -1;
    if (child > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int same_looks = 0;
        while (same_looks < 5 && std::chrono::steady_clock::now() < deadline) {
            const long now = current_system_call(child);
            if (now == -2)
                break;
            // A different number ends the run and is not counted itself: of the looks 3, 3, 7, 7,
            // 7, 7, 7, 7 the first 7 resets the count and the next five settle it.
            if (now >= 0 && sleeping(child) && (same_looks == 0 || now == number)) {
                number = now;
                ++same_looks;
            } else {
                same_looks = 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (same_looks < 5)
            number = -1;
        kill(child, SIGKILL);
        int status;
        waitpid(child, &status, 0);
    }
    close(never_ready[0]);
    close(never_ready[1]);
    return number;
}

}  // namespace

long system_call_number(blocking_call wait)
{
    // In the order of the enumerators, since the result is indexed by the enumerator's value; a
    // new one needs the same place in both.
    constexpr blocking_call waits[] = {blocking_call::ppoll,  blocking_call::poll,
                                       blocking_call::read,   blocking_call::readv,
                                       blocking_call::select, blocking_call::write};
    // A call that could not be learned keeps its place as -1, so the later indexes still fit.
    static const std::vector<long> numbers = [&] {
        std::vector<long> learned;
        for (const blocking_call each : waits)
            learned.push_back(learn_system_call_number(each));
        return learned;
    }();
    return numbers[static_cast<std::size_t>(wait)];
}

}  // namespace test_support
