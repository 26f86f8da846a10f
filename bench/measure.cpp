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

#include "command_line.h"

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

// One run: the descriptors are made ready before the clock starts; the child
// only moves them to 0 and 1 and calls exec.
run_result run_once(const options& o, char* const* command)
{
    const int input = open(o.input, O_RDONLY | O_CLOEXEC);
    if (input < 0)
        fail(o.input);
    int output = -1;
    int drain = -1;
    if (o.output == output_kind::file) {
        output = open(o.output_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (output < 0)
            fail(o.output_file);
    } else {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            fail("pipe");
        drain = ends[0];
        output = ends[1];
    }

    const double start = now_microseconds();
    const pid_t child = fork();
    if (child < 0)
        fail("fork");
    if (child == 0) {
        dup2(input, 0);
        dup2(output, 1);
        execve(command[0], command, environ);
        _exit(127);
    }
    close(output);
    if (drain >= 0) {
        char sink[4096];
        while (read(drain, sink, sizeof sink) > 0) {
        }
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR)
            fail("wait4");
    const double stop = now_microseconds();

    close(input);
    if (drain >= 0)
        close(drain);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "measure: %s ended with status %d\n", command[0], status);
        std::exit(1);
    }
    return {stop - start, usage.ru_maxrss};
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

    const long launcher = launcher_peak_kb();
    std::printf("runs: %d of each, in turn (after %d warm-up runs each)\n", o.runs, o.warmup);
    std::vector<double> medians;
    for (std::size_t which = 0; which < count; ++which) {
        const figures& f = of[which];
        medians.push_back(median(f.times));
        std::printf("%-8s median %.1f us (quartiles %.1f .. %.1f), peak memory %ld KiB "
                    "(%ld .. %ld)\n",
                    o.commands[which].name, medians[which], quantile(f.times, 0.25),
                    quantile(f.times, 0.75), f.peak, f.least, f.peak);
    }
    std::printf("(a forked child before exec shows %ld KiB)\n", launcher);
    std::printf("result program_us=%.1f program_kb=%ld launcher_kb=%ld", medians[0], of[0].peak,
                launcher);
    for (std::size_t which = 1; which < count; ++which)
        std::printf(" %s_us=%.1f %s_kb=%ld %s_time_ratio=%.4f %s_memory_ratio=%.4f",
                    o.commands[which].name, medians[which], o.commands[which].name, of[which].peak,
                    o.commands[which].name, medians[0] / medians[which], o.commands[which].name,
                    static_cast<double>(of[0].peak) / static_cast<double>(of[which].peak));
    std::printf("\n");
    return 0;
}
