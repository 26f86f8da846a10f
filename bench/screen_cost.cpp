// screen_cost: what array_sum costs on a pseudo-terminal of a given size,
// against the screen floor (bench/screen_floor.c) doing the same terminal
// work, the two run alternately.
//
//   screen_cost [-n COUNT] [-r ROUNDS] [-c COLUMNS] [-w ROWS] [-m LIMIT_MIB]
//               [-z RESIZES] [-l LIMIT_MS] PROGRAM [FLOOR]
//
// One session: the program starts on a pseudo-terminal of COLUMNS x ROWS
// (80 x 25); once " N = " has arrived, COUNT (100) is typed, then COUNT
// numbers, each followed by Enter, one key at a time, each key's answer
// awaited (a character's echo, an Enter's next prompt, the last Enter's sum
// line). At the closing wait the terminal is made one column narrower, and
// the repaint that follows is counted; then the closing Enter. Measured:
//   cpu_per_key_us    CPU time (/proc/PID/schedstat) from the prompt to the
//                     last number's Enter, per key typed
//   echo_median_us, echo_p99_us
//                     from a character key's write to its echo's arrival
//   last_enter_us     from the last number's Enter to the sum line's arrival
//                     (the listing: one write statement per field)
//   prompt_cpu_us, prompt_wall_us
//                     from the fork to the prompt's arrival
//   peak_kib          VmHWM at the closing wait
//   key_bytes         bytes sent per character key
//   repaint_bytes     bytes of the repaint after the resize
// Each figure is the median over ROUNDS (5) sessions of each, program and
// floor taking turns; the ratio is the median of the rounds' ratios of the
// program's figure to the floor's.
//
// With -m the program runs under an address-space limit of LIMIT_MIB MiB.
// With -z, RESIZES resizes between COLUMNS x ROWS and 80 x 25 are spread
// over the typing, each between two keys (the terminal is played on
// libvterm); at the closing wait the terminal must show the dialogue's text
// as a screen of the last size would, and no key may be lost.
//
// The last line is for scripts:
//   result complete=... program_<figure>=... floor_<figure>=... ratio_<figure>=...
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <vterm.h>

#include "bench/array_sum_dialogue.h"
#include "bench/command_line.h"

namespace {

using bench::decimal;
using bench::field;
using bench::prompt;
using bench::typed_value;

struct options {
    int count = 100;
    int rounds = 5;
    int columns = 80;
    int rows = 25;
    int limit_mib = 0;
    int resizes = 0;
    int limit_ms = 10000;
    const char* program = nullptr;
    const char* floor = nullptr;
};

options settings;

double now_us()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// CPU time of a process so far, in microseconds.
double cpu_us(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/schedstat", static_cast<int>(pid));
    FILE* file = std::fopen(path, "r");
    if (file == nullptr)
        return 0;
    unsigned long long ns = 0;
    if (std::fscanf(file, "%llu", &ns) != 1)
        ns = 0;
    std::fclose(file);
    return static_cast<double>(ns) / 1e3;
}

long peak_kib(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    FILE* file = std::fopen(path, "r");
    if (file == nullptr)
        return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, file) != nullptr)
        if (std::sscanf(line, "VmHWM: %ld", &kib) == 1)
            break;
    std::fclose(file);
    return kib;
}

// ---- one session ---------------------------------------------------------------

struct session {
    pid_t pid = -1;
    int master = -1;
    std::string received;  // everything the program sent
    std::size_t looked = 0;
    VTerm* terminal = nullptr;
    bool broken = false;
    std::string why;
};

void resize(session& s, int columns, int rows)
{
    winsize size = {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(s.master, TIOCSWINSZ, &size);
    if (s.terminal != nullptr)
        vterm_set_size(s.terminal, rows, columns);
}

// Reads what arrives for at most `wait_ms`; false on the end of the output.
bool take_output(session& s, int wait_ms)
{
    pollfd wanted = {s.master, POLLIN, 0};
    if (poll(&wanted, 1, wait_ms) <= 0)
        return true;
    char bytes[65536];
    const ssize_t got = read(s.master, bytes, sizeof bytes);
    if (got <= 0)
        return false;
    s.received.append(bytes, static_cast<std::size_t>(got));
    if (s.terminal != nullptr)
        vterm_input_write(s.terminal, bytes, static_cast<std::size_t>(got));
    return true;
}

// Waits until `text` has arrived after s.looked; then looks past it.
bool await(session& s, const std::string& text)
{
    const double limit = now_us() + settings.limit_ms * 1e3;
    for (;;) {
        const std::size_t found = s.received.find(text, s.looked);
        if (found != std::string::npos) {
            s.looked = found + text.size();
            return true;
        }
        if (now_us() > limit || !take_output(s, 50)) {
            s.broken = true;
            s.why = "no \"" + text + "\" within the time";
            return false;
        }
    }
}

// Takes what arrives until nothing more comes for `quiet_ms`.
void settle(session& s, int quiet_ms)
{
    for (;;) {
        const std::size_t before = s.received.size();
        if (!take_output(s, quiet_ms) || s.received.size() == before)
            return;
    }
}

session start(const char* path, bool limited)
{
    session s;
    winsize size = {};
    size.ws_col = static_cast<unsigned short>(settings.columns);
    size.ws_row = static_cast<unsigned short>(settings.rows);
    int slave = -1;
    if (openpty(&s.master, &slave, nullptr, nullptr, &size) != 0)
        bench::fail("openpty");
    s.pid = fork();
    if (s.pid < 0)
        bench::fail("fork");
    if (s.pid == 0) {
        close(s.master);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2)
            close(slave);
        if (limited && settings.limit_mib > 0) {
            const rlim_t bytes = static_cast<rlim_t>(settings.limit_mib) << 20;
            const rlimit limit = {bytes, bytes};
            setrlimit(RLIMIT_AS, &limit);
        }
        execl(path, path, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(slave);
    return s;
}

int finish(session& s)
{
    int status = 0;
    const double limit = now_us() + settings.limit_ms * 1e3;
    while (now_us() < limit) {
        // Once the terminal has hung up, poll no longer waits.
        if (!take_output(s, 10))
            usleep(1000);
        if (waitpid(s.pid, &status, WNOHANG) == s.pid) {
            close(s.master);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    kill(s.pid, SIGKILL);
    waitpid(s.pid, &status, 0);
    close(s.master);
    return -1;
}

struct figures {
    bool complete = false;
    int exit_status = -1;
    double cpu_per_key_us = 0, echo_median_us = 0, echo_p99_us = 0, last_enter_us = 0;
    double prompt_cpu_us = 0, prompt_wall_us = 0, peak_kib = 0, key_bytes = 0, repaint_bytes = 0;
    bool screen_right = true;
    std::string why;
};

// A screen's grid the plain way, for the storm: text written at a cursor,
// wrapping and scrolling; a resize keeps the top left, and a cursor below the
// new bottom scrolls the top rows away. What scrolled away is gone.
struct plain_screen {
    int columns = 0, rows = 0, row = 0, column = 0;
    std::vector<std::string> cells;  // rows of `columns` characters

    void start(int new_columns, int new_rows)
    {
        columns = new_columns;
        rows = new_rows;
        cells.assign(static_cast<std::size_t>(rows), std::string(columns, ' '));
        row = column = 0;
    }
    void line_feed()
    {
        if (row + 1 < rows) {
            ++row;
            return;
        }
        cells.erase(cells.begin());
        cells.emplace_back(columns, ' ');
    }
    void write(const std::string& text)
    {
        for (const char byte : text) {
            if (byte == '\r') {
                column = 0;
            } else if (byte == '\n') {
                line_feed();
            } else {
                cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = byte;
                if (++column == columns) {
                    column = 0;
                    line_feed();
                }
            }
        }
    }
    void resize(int new_columns, int new_rows)
    {
        const int away = row >= new_rows ? row - (new_rows - 1) : 0;
        std::vector<std::string> kept;
        for (int at = 0; at < new_rows; ++at) {
            std::string line =
                at + away < rows ? cells[static_cast<std::size_t>(at + away)] : std::string();
            line.resize(static_cast<std::size_t>(new_columns), ' ');
            kept.push_back(line);
        }
        cells = kept;
        columns = new_columns;
        rows = new_rows;
        row -= away;
        column = std::min(column, columns - 1);
    }
    std::vector<std::string> shown() const
    {
        std::vector<std::string> lines = cells;
        for (std::string& line : lines)
            line.erase(line.find_last_not_of(' ') + 1);
        return lines;
    }
};

std::vector<std::string> terminal_rows(VTerm* terminal, int columns, int rows)
{
    VTermScreen* screen = vterm_obtain_screen(terminal);
    std::vector<std::string> lines;
    for (int row = 0; row < rows; ++row) {
        std::string line;
        for (int column = 0; column < columns; ++column) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen, {row, column}, &cell);
            const std::uint32_t code = cell.chars[0];
            line += code == 0 ? ' ' : code < 0x80 ? static_cast<char>(code) : '?';
        }
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    return lines;
}

figures run_session(const char* path, bool is_program)
{
    figures f;
    const bool storm = settings.resizes > 0;
    const double started = now_us();
    session s = start(path, is_program);
    if (storm) {
        s.terminal = vterm_new(settings.rows, settings.columns);
        vterm_set_utf8(s.terminal, 1);
        vterm_screen_reset(vterm_obtain_screen(s.terminal), 1);
    }
    std::string transcript = " N = ";
    plain_screen model;
    if (storm)
        model.start(settings.columns, settings.rows);
    std::size_t modelled = 0;  // of the transcript, what the model has taken
    if (await(s, " N = ")) {
        f.prompt_wall_us = now_us() - started;
        f.prompt_cpu_us = cpu_us(s.pid);
    }
    const double cpu_at_prompt = f.prompt_cpu_us;
    std::vector<double> echoes;
    std::size_t key_bytes = 0;
    int keys = 0;
    int resizes_done = 0;
    const int total_keys_guess = settings.count * 5 + 4;
    int sum = 0;
    bool small = false;
    double cpu_before_last = 0;
    const auto type_key = [&](char key, const std::string& answer) {
        if (s.broken)
            return;
        if (storm && resizes_done < settings.resizes) {
            // Spread over the keys: a few resizes between two keys.
            const int due = (keys + 1) * settings.resizes / total_keys_guess + 1;
            while (resizes_done < due && resizes_done < settings.resizes) {
                small = !small;
                model.write(transcript.substr(modelled));
                modelled = transcript.size();
                model.resize(small ? 80 : settings.columns, small ? 25 : settings.rows);
                resize(s, small ? 80 : settings.columns, small ? 25 : settings.rows);
                ++resizes_done;
            }
        }
        const std::size_t before = s.received.size();
        const double sent = now_us();
        if (write(s.master, &key, 1) != 1)
            bench::fail("write to the terminal");
        ++keys;
        if (!await(s, answer))
            return;
        if (key != '\r') {
            echoes.push_back(now_us() - sent);
            key_bytes += s.received.size() - before;
        }
    };
    const auto type_line = [&](const std::string& text, const std::string& after) {
        for (const char key : text)
            type_key(key, std::string(1, key));
        transcript += text + "\r\n";
        type_key('\r', after);
    };
    type_line(decimal(settings.count), prompt(1));
    transcript += prompt(1);
    for (int i = 1; i <= settings.count && !s.broken; ++i) {
        const int value = typed_value(i);
        sum = static_cast<std::int16_t>(sum + value);
        const std::string text = decimal(value);
        if (i < settings.count) {
            const std::string next = prompt(i + 1);
            type_line(text, next);
            transcript += next;
            continue;
        }
        for (const char key : text)
            type_key(key, std::string(1, key));
        cpu_before_last = cpu_us(s.pid);
        const double sent = now_us();
        const std::string sum_line = "S= " + decimal(sum);
        type_key('\r', sum_line);
        f.last_enter_us = now_us() - sent;
        transcript += text + "\r\n";
        for (int j = 1; j <= settings.count; ++j)
            transcript += field(typed_value(j), 4);
        transcript += "\r\n" + sum_line + "\r\n";
    }
    if (!s.broken) {
        f.cpu_per_key_us = (cpu_before_last - cpu_at_prompt) / (keys - 1);
        settle(s, 200);
        f.peak_kib = static_cast<double>(peak_kib(s.pid));
        if (storm && is_program) {
            const int columns = small ? 80 : settings.columns;
            const int rows = small ? 25 : settings.rows;
            model.write(transcript.substr(modelled));
            const std::vector<std::string> expected = model.shown();
            const std::vector<std::string> shown = terminal_rows(s.terminal, columns, rows);
            if (shown != expected) {
                f.screen_right = false;
                for (std::size_t row = 0; row < expected.size(); ++row)
                    if (shown[row] != expected[row]) {
                        std::fprintf(stderr, "row %zu: shown \"%s\", expected \"%s\"\n", row,
                                     shown[row].c_str(), expected[row].c_str());
                        break;
                    }
            }
        }
        // A repaint at one column fewer.
        const std::size_t before = s.received.size();
        resize(s, (small ? 80 : settings.columns) - 1, small ? 25 : settings.rows);
        s.looked = before;
        await(s, "S= " + decimal(sum));
        settle(s, 200);
        f.repaint_bytes = static_cast<double>(s.received.size() - before);
        const char enter = '\r';
        if (write(s.master, &enter, 1) != 1)
            bench::fail("write to the terminal");
    }
    f.exit_status = finish(s);
    if (s.terminal != nullptr)
        vterm_free(s.terminal);
    f.complete = !s.broken;
    f.why = s.why;
    if (!echoes.empty()) {
        std::sort(echoes.begin(), echoes.end());
        f.echo_median_us = echoes[echoes.size() / 2];
        f.echo_p99_us = echoes[std::min(echoes.size() - 1, echoes.size() * 99 / 100)];
        f.key_bytes = static_cast<double>(key_bytes) / static_cast<double>(echoes.size());
    }
    return f;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct figure_field {
    const char* name;
    double figures::*member;
};
constexpr figure_field fields[] = {
    {"cpu_per_key_us", &figures::cpu_per_key_us},
    {"echo_median_us", &figures::echo_median_us},
    {"echo_p99_us", &figures::echo_p99_us},
    {"last_enter_us", &figures::last_enter_us},
    {"prompt_cpu_us", &figures::prompt_cpu_us},
    {"prompt_wall_us", &figures::prompt_wall_us},
    {"peak_kib", &figures::peak_kib},
    {"key_bytes", &figures::key_bytes},
    {"repaint_bytes", &figures::repaint_bytes},
};

}  // namespace

int main(int argc, char** argv)
{
    bench::tool = {"screen_cost",
                   "screen_cost [-n COUNT] [-r ROUNDS] [-c COLUMNS] [-w ROWS] [-m LIMIT_MIB] "
                   "[-z RESIZES] [-l LIMIT_MS] PROGRAM [FLOOR]"};
    options& o = settings;
    const int at = bench::parse_flags(argc, argv,
                                      {{.letter = 'n', .number = &o.count, .least = 1},
                                       {.letter = 'r', .number = &o.rounds, .least = 1},
                                       {.letter = 'c', .number = &o.columns, .least = 2},
                                       {.letter = 'w', .number = &o.rows, .least = 1},
                                       {.letter = 'm', .number = &o.limit_mib, .least = 0},
                                       {.letter = 'z', .number = &o.resizes, .least = 0},
                                       {.letter = 'l', .number = &o.limit_ms, .least = 1}});
    if (at >= argc || at + 2 < argc || o.count > 999 || o.columns > 65535 || o.rows > 65535)
        bench::usage();
    o.program = argv[at];
    o.floor = at + 1 < argc ? argv[at + 1] : nullptr;
    signal(SIGPIPE, SIG_IGN);

    std::vector<figures> program_runs, floor_runs;
    bool complete = true;
    bool screens_right = true;
    int worst_status = 0;
    const auto run_program = [&] {
        const figures p = run_session(o.program, true);
        complete = complete && p.complete;
        screens_right = screens_right && p.screen_right;
        if (p.exit_status != 0)
            worst_status = p.exit_status;
        if (!p.complete)
            std::printf("session: program: %s\n", p.why.c_str());
        program_runs.push_back(p);
    };
    const auto run_floor = [&] {
        const figures f = run_session(o.floor, false);
        if (!f.complete)
            std::printf("session: floor: %s\n", f.why.c_str());
        complete = complete && f.complete;
        floor_runs.push_back(f);
    };
    // Each round one session of each, the first of them taking turns, so that
    // a machine that gets busier or quieter weighs on both alike.
    for (int round = 0; round < o.rounds && complete; ++round) {
        if (o.floor != nullptr && round % 2 == 1)
            run_floor();
        run_program();
        if (o.floor != nullptr && round % 2 == 0)
            run_floor();
    }
    std::printf("%dx%d, %d rounds:\n", o.columns, o.rows, o.rounds);
    std::string result = "result complete=" + std::to_string(complete ? 1 : 0) +
                         " exit_status=" + std::to_string(worst_status) +
                         " screen_right=" + std::to_string(screens_right ? 1 : 0);
    for (const figure_field& item : fields) {
        std::vector<double> program_values, floor_values;
        for (const figures& f : program_runs)
            program_values.push_back(f.*item.member);
        for (const figures& f : floor_runs)
            floor_values.push_back(f.*item.member);
        const double p = median(program_values);
        const double f = median(floor_values);
        // The median of the rounds' ratios: a round's two sessions ran side
        // by side, on a machine in the same state.
        std::vector<double> ratios;
        for (std::size_t round = 0; round < program_values.size() && round < floor_values.size();
             ++round)
            if (floor_values[round] > 0)
                ratios.push_back(program_values[round] / floor_values[round]);
        const double ratio = median(ratios);
        std::printf("  %-16s program %12.2f   floor %12.2f   ratio %.3f\n", item.name, p, f, ratio);
        char pair[160];
        std::snprintf(pair, sizeof pair, " program_%s=%.2f floor_%s=%.2f ratio_%s=%.3f", item.name,
                      p, item.name, f, item.name, ratio);
        result += pair;
    }
    std::printf("%s\n", result.c_str());
    return complete ? 0 : 1;
}
