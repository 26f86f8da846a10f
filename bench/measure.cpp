// measure: runs a program and its floor program alternately, each with its
// standard input from a file and its standard output to a pipe (drained by
// this process) or to a regular file, and reports the median wall time of
// each, their ratio, and the peak memory of each with their ratio.
//
//   measure [-n RUNS] [-w WARMUP] -i INPUT -o pipe|file [-f OUTPUT_FILE]
//           PROGRAM [ARG...] --floor FLOOR [ARG...]
//
// The wall time of a run is taken with CLOCK_MONOTONIC from just before
// fork to just after wait4; the peak memory is ru_maxrss from wait4. The
// order alternates as program, floor, floor, program, ... so that neither
// is always the one that runs right after the other.
//
// The peak memory reported is the largest ru_maxrss over the runs, with the
// least one beside it.
//
// The last line is for scripts:
//   result program_us=... floor_us=... time_ratio=... program_kb=...
//          floor_kb=... memory_ratio=... launcher_kb=...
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

extern char** environ;

namespace {

enum class output_kind { pipe, file };

struct options {
    int runs = 200;
    int warmup = 5;
    const char* input = nullptr;
    output_kind output = output_kind::pipe;
    const char* output_file = nullptr;
    std::vector<char*> program;  // argv, ending in nullptr
    std::vector<char*> floor;
};

struct run_result {
    double microseconds;
    long peak_kb;
};

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "measure: %s: %s\n", what, std::strerror(errno));
    std::exit(2);
}

[[noreturn]] void usage()
{
    std::fputs("usage: measure [-n RUNS] [-w WARMUP] -i INPUT -o pipe|file [-f OUTPUT_FILE]\n"
               "               PROGRAM [ARG...] --floor FLOOR [ARG...]\n",
               stderr);
    std::exit(2);
}

options parse(int argc, char** argv)
{
    options o;
    int at = 1;
    for (; at < argc && argv[at][0] == '-'; ++at) {
        const std::string_view flag = argv[at];
        if (at + 1 >= argc)
            usage();
        const char* value = argv[++at];
        if (flag == "-n")
            o.runs = std::atoi(value);
        else if (flag == "-w")
            o.warmup = std::atoi(value);
        else if (flag == "-i")
            o.input = value;
        else if (flag == "-o" && std::string_view(value) == "pipe")
            o.output = output_kind::pipe;
        else if (flag == "-o" && std::string_view(value) == "file")
            o.output = output_kind::file;
        else if (flag == "-f")
            o.output_file = value;
        else
            usage();
    }
    std::vector<char*>* into = &o.program;
    for (; at < argc; ++at) {
        if (std::string_view(argv[at]) == "--floor" && into == &o.program) {
            into = &o.floor;
            continue;
        }
        into->push_back(argv[at]);
    }
    if (o.input == nullptr || o.program.empty() || o.floor.empty() || o.runs < 1 || o.warmup < 0)
        usage();
    if (o.output == output_kind::file && o.output_file == nullptr)
        o.output_file = "measure.out";
    o.program.push_back(nullptr);
    o.floor.push_back(nullptr);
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
    const options o = parse(argc, argv);
    signal(SIGPIPE, SIG_IGN);

    for (int i = 0; i < o.warmup; ++i) {
        run_once(o, o.program.data());
        run_once(o, o.floor.data());
    }

    std::vector<double> program_times;
    std::vector<double> floor_times;
    long program_peak = 0;
    long floor_peak = 0;
    long program_least = -1;
    long floor_least = -1;
    program_times.reserve(static_cast<std::size_t>(o.runs));
    floor_times.reserve(static_cast<std::size_t>(o.runs));
    for (int i = 0; i < o.runs; ++i) {
        const bool program_first = i % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool is_program = (turn == 0) == program_first;
            const run_result r = run_once(o, is_program ? o.program.data() : o.floor.data());
            (is_program ? program_times : floor_times).push_back(r.microseconds);
            long& peak = is_program ? program_peak : floor_peak;
            long& least = is_program ? program_least : floor_least;
            peak = std::max(peak, r.peak_kb);
            least = least < 0 ? r.peak_kb : std::min(least, r.peak_kb);
        }
    }

    const long launcher = launcher_peak_kb();
    const double program_median = median(program_times);
    const double floor_median = median(floor_times);
    const double time_ratio = program_median / floor_median;
    const double memory_ratio = static_cast<double>(program_peak) / static_cast<double>(floor_peak);

    std::printf("runs: %d each, alternating (after %d warm-up runs each)\n", o.runs, o.warmup);
    std::printf(
        "program: median %.1f us (quartiles %.1f .. %.1f), peak memory %ld KiB (%ld .. %ld)\n",
        program_median, quantile(program_times, 0.25), quantile(program_times, 0.75), program_peak,
        program_least, program_peak);
    std::printf(
        "floor:   median %.1f us (quartiles %.1f .. %.1f), peak memory %ld KiB (%ld .. %ld)\n",
        floor_median, quantile(floor_times, 0.25), quantile(floor_times, 0.75), floor_peak,
        floor_least, floor_peak);
    std::printf("ratio:   time %.3f, memory %.3f (a forked child before exec shows %ld KiB)\n",
                time_ratio, memory_ratio, launcher);
    std::printf("result program_us=%.1f floor_us=%.1f time_ratio=%.4f program_kb=%ld floor_kb=%ld "
                "memory_ratio=%.4f launcher_kb=%ld\n",
                program_median, floor_median, time_ratio, program_peak, floor_peak, memory_ratio,
                launcher);
    return 0;
}
