// measure: runs a program and its floor programs in turn, each with its
// standard input from a file and its standard output to a pipe (drained by
// this process) or to a regular file, and reports the median wall time and
// the peak memory of each, and the program's ratios to each floor.
//
//   measure [-n RUNS] [-w WARMUP] -i INPUT -o pipe|file [-f OUTPUT_FILE]
//           PROGRAM NAME=FLOOR...
//
// The wall time of a run is taken with CLOCK_MONOTONIC from just before
// fork to just after wait4; the peak memory is ru_maxrss from wait4. Every
// round runs each command once, starting with another one each time and
// going backwards every other round, so that no command always runs right
// after the same one.
//
// The peak memory reported is the largest ru_maxrss over the runs, with the
// least one beside it.
//
// The last line is for scripts:
//   result program_us=... program_kb=... launcher_kb=... NAME_us=...
//          NAME_kb=... NAME_time_ratio=... NAME_memory_ratio=... (each floor)
//
// A forked child that has not yet called exec counts towards the peak
// memory of the program it becomes, so this process keeps itself small
// (static, no big buffers); `launcher_kb` is what such a child alone shows,
// and a program's peak close to it is no real measurement.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "bench/command_line.h"

extern char** environ;

namespace {

using bench::fail;

enum class output_kind { pipe, file };

// One program to run: its label and its path (argv[0], with no arguments).
struct command {
    const char* name;
    char* argv[2];
};

struct options {
    int runs = 200;
    int warmup = 5;
    const char* input = nullptr;
    output_kind output = output_kind::pipe;
    const char* output_file = nullptr;
    std::vector<command> commands;  // the program first, then its floors
};

struct run_result {
    double microseconds;
    long peak_kb;
};

options parse(int argc, char** argv)
{
    options o;
    const char* output = "pipe";
    int at = bench::parse_flags(argc, argv,
                                {{.letter = 'n', .number = &o.runs, .least = 1},
                                 {.letter = 'w', .number = &o.warmup},
                                 {.letter = 'i', .text = &o.input},
                                 {.letter = 'o', .text = &output},
                                 {.letter = 'f', .text = &o.output_file}});
    if (std::string_view(output) == "file")
        o.output = output_kind::file;
    else if (std::string_view(output) != "pipe")
        bench::usage();
    if (o.input == nullptr || argc - at < 2)
        bench::usage();
    o.commands.push_back({"program", {argv[at++], nullptr}});
    for (; at < argc; ++at) {
        char* equals = std::strchr(argv[at], '=');
        if (equals == nullptr || equals == argv[at] || equals[1] == '\0')
            bench::usage();
        *equals = '\0';
        o.commands.push_back({argv[at], {equals + 1, nullptr}});
    }
    if (o.output == output_kind::file && o.output_file == nullptr)
        o.output_file = "measure.out";
    return o;
}

double now_microseconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// The descriptors a child is given as 0 and 1, and the end of the pipe this
// process drains.
struct child_io {
    int input = -1;
    int output = -1;
    int drain = -1;
};

child_io open_child_io(const options& o)
{
    child_io io;
    io.input = open(o.input, O_RDONLY | O_CLOEXEC);
    if (io.input < 0)
        fail(o.input);
    if (o.output == output_kind::file) {
        io.output = open(o.output_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (io.output < 0)
            fail(o.output_file);
    } else {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            fail("pipe");
        io.drain = ends[0];
        io.output = ends[1];
    }
    return io;
}

// Forks a child that runs `command` on the descriptors; with `traced`, it
// stops at its exec for this process to trace it.
pid_t start_child(const child_io& io, char* const* command, bool traced)
{
    const pid_t child = fork();
    if (child < 0)
        fail("fork");
    if (child == 0) {
        dup2(io.input, 0);
        dup2(io.output, 1);
        if (traced)
            ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execve(command[0], command, environ);
        _exit(127);
    }
    return child;
}

void drain(const child_io& io)
{
    if (io.drain < 0)
        return;
    char sink[4096];
    while (read(io.drain, sink, sizeof sink) > 0) {
    }
}

void close_child_io(const child_io& io, int status, const char* name)
{
    close(io.input);
    if (io.drain >= 0)
        close(io.drain);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "measure: %s ended with status %d\n", name, status);
        std::exit(1);
    }
}

// One run: the descriptors are made ready before the clock starts; the child
// only moves them to 0 and 1 and calls exec.
run_result run_once(const options& o, char* const* command)
{
    const child_io io = open_child_io(o);
    const double start = now_microseconds();
    const pid_t child = start_child(io, command, false);
    close(io.output);
    drain(io);
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR)
            fail("wait4");
    const double stop = now_microseconds();
    close_child_io(io, status, command[0]);
    return {stop - start, usage.ru_maxrss};
}

// VmHWM of a process, in KiB, or -1.
long peak_of_address_space(pid_t process)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(process));
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr)
        return -1;
    long peak = -1;
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr)
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            peak = std::strtol(line + 6, nullptr, 10);
    std::fclose(file);
    return peak;
}

// One run, untimed, for the peak memory of the program's own address space:
// the child is traced, and at its exit, while its memory is still there, its
// VmHWM is read. (ru_maxrss also counts what the forked child held before
// exec, which is this process's memory.) The output is drained only after
// the end, so it must fit into the pipe's buffer.
long own_peak_kb(const options& o, char* const* command)
{
    const child_io io = open_child_io(o);
    const pid_t child = start_child(io, command, true);
    close(io.output);
    int status = 0;
    long peak = -1;
    bool at_exec = true;
    for (;;) {
        while (waitpid(child, &status, 0) < 0)
            if (errno != EINTR)
                fail("waitpid");
        if (!WIFSTOPPED(status))
            break;
        int pass_on = 0;
        if (at_exec) {
            if (ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL) !=
                0)
                fail("ptrace");
            at_exec = false;
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            peak = peak_of_address_space(child);
        } else {
            pass_on = WSTOPSIG(status);
        }
        if (ptrace(PTRACE_CONT, child, nullptr, pass_on) != 0)
            fail("ptrace");
    }
    drain(io);
    close_child_io(io, status, command[0]);
    return peak;
}

// The peak memory a forked child of this process shows before any exec.
long launcher_peak_kb()
{
    const pid_t child = fork();
    if (child < 0)
        fail("fork");
    if (child == 0)
        _exit(0);
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR)
            fail("wait4");
    return usage.ru_maxrss;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv)
{
    bench::tool = {"measure", "measure [-n RUNS] [-w WARMUP] -i INPUT -o pipe|file "
                              "[-f OUTPUT_FILE]\n"
                              "               PROGRAM NAME=FLOOR..."};
    options o = parse(argc, argv);
    signal(SIGPIPE, SIG_IGN);
    const std::size_t count = o.commands.size();

    for (int i = 0; i < o.warmup; ++i)
        for (command& c : o.commands)
            run_once(o, c.argv);

    struct figures {
        std::vector<double> times;
        long peak = 0;
        long least = -1;
    };
    std::vector<figures> of(count);
    for (int round = 0; round < o.runs; ++round) {
        const std::size_t first = static_cast<std::size_t>(round / 2) % count;
        for (std::size_t turn = 0; turn < count; ++turn) {
            const std::size_t step = round % 2 == 0 ? turn : count - turn;
            const std::size_t which = (first + step) % count;
            const run_result r = run_once(o, o.commands[which].argv);
            figures& f = of[which];
            f.times.push_back(r.microseconds);
            f.peak = std::max(f.peak, r.peak_kb);
            f.least = f.least < 0 ? r.peak_kb : std::min(f.least, r.peak_kb);
        }
    }

    std::vector<long> own(count);
    for (std::size_t which = 0; which < count; ++which)
        own[which] = own_peak_kb(o, o.commands[which].argv);

    const long launcher = launcher_peak_kb();
    std::printf("runs: %d of each, in turn (after %d warm-up runs each)\n", o.runs, o.warmup);
    std::vector<double> medians;
    for (std::size_t which = 0; which < count; ++which) {
        const figures& f = of[which];
        medians.push_back(median(f.times));
        std::printf("%-8s median %.1f us (quartiles %.1f .. %.1f), peak memory %ld KiB "
                    "(%ld .. %ld), of its own address space %ld KiB\n",
                    o.commands[which].name, medians[which], quantile(f.times, 0.25),
                    quantile(f.times, 0.75), f.peak, f.least, f.peak, own[which]);
    }
    std::printf("(a forked child before exec shows %ld KiB)\n", launcher);
    std::printf("result program_us=%.1f program_kb=%ld program_own_kb=%ld launcher_kb=%ld",
                medians[0], of[0].peak, own[0], launcher);
    for (std::size_t which = 1; which < count; ++which) {
        const char* name = o.commands[which].name;
        std::printf(" %s_us=%.1f %s_kb=%ld %s_own_kb=%ld %s_time_ratio=%.4f %s_memory_ratio=%.4f "
                    "%s_own_memory_ratio=%.4f",
                    name, medians[which], name, of[which].peak, name, own[which], name,
                    medians[0] / medians[which], name,
                    static_cast<double>(of[0].peak) / static_cast<double>(of[which].peak), name,
                    static_cast<double>(own[0]) / static_cast<double>(own[which]));
    }
    std::printf("\n");
    return 0;
}
