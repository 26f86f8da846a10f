#include "tests/child_process.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iterator>

namespace test_support {

process_end end_of(int status)
{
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
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

void collect_from_pipes(int (&pipes)[2], std::string* (&collected)[2], int timeout_ms)
{
    pollfd watched[2];
    int which[2];
    nfds_t count = 0;
    for (int index = 0; index < static_cast<int>(std::size(pipes)); ++index) {
        if (pipes[index] >= 0) {
            which[count] = index;
            watched[count++] = {pipes[index], POLLIN, 0};
        }
    }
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

}  // namespace test_support
