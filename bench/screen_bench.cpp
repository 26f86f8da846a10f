// screen_bench: types a dialogue into array_sum on a pseudo-terminal of 80
// columns and 25 rows, one key at a time, and measures what the program sends
// to the terminal for it; optionally with the program under strace, and then
// also the system calls it makes per typed key.
//
//   screen_bench [-n COUNT] [-l LIMIT_MS] [-r OUTPUT_FILE] [-t TRACE_FILE] PROGRAM
//
// The session: once the terminal is in raw mode (ICANON off, as tcgetattr on
// the master sees it) and " N = " has arrived, COUNT (100) is typed, then
// COUNT numbers, each followed by Enter, then one more Enter for the closing
// wait. After every key the session waits for the program's answer before
// it types the next: for a character its echo, for an Enter the next prompt,
// or the listing and the sum. So every key reaches the program on its own.
// Every wait is limited to LIMIT_MS milliseconds (5000); a wait that runs
// out ends the session, and the program is stopped.
//
// The text of the run is what a reader sees appear: the prompts, the echoed
// keys (CR LF for an Enter), the listing of COUNT fields of four characters
// with the CR LF after it (the wraps at the right edge are no text), and
// "S= ", the sum, CR LF. Every byte the program sends is either a byte of
// that text, a cursor move (CSI ... H, CSI n C, CR, LF, BS; LF on the bottom
// row scrolls) or the one clear at the start (CSI 0 m, CSI H, CSI 2 J); with
// the sequences, CR, LF and BS taken out, what is left must be the text's
// characters in order, each sent once.
//
// With -t, the program runs as `strace -f -o TRACE_FILE -e trace=... PROGRAM`
// and the trace is read afterwards: the descriptor /dev/tty was opened on,
// and from the first read on it to the last write on it (the typing), the
// reads and writes on it and every other call traced.
//
// The last line is for scripts:
//   result complete=... exit_status=... keys=... enters=... out_bytes=...
//          text_bytes=... byte_ratio=... accounted=... text_once=...
// and with -t: terminal=... reads=... writes=... other=... multi_key_reads=...
//          character_keys=... character_writes=... enter_keys=...
//          enter_writes=... last_number_writes=... closing_writes=...
// (enter_keys counts the Enters after N and after the numbers but the last;
// the writes of a kind of key are those from its read to the next read).
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/array_sum_dialogue.h"
#include "bench/command_line.h"

namespace {

using bench::decimal;
using bench::fail;
using bench::field;
using bench::prompt;
using bench::typed_value;

// The terminal's modes the screen relies on, then the clear itself.
constexpr char clear_sequence[] =
    "\x1b[r\x1b[?6l\x1b[4l\x1b[?7h\x1b[?25h\x1b(B\x0f\x1b[0m\x1b[H\x1b[2J";
constexpr std::size_t clear_length = sizeof clear_sequence - 1;
constexpr char traced_calls[] =
    "trace=open,openat,fcntl,read,write,ppoll,pselect6,poll,select,rt_sigprocmask";

struct options {
    int count = 100;
    int limit_ms = 5000;
    const char* output_file = nullptr;
    const char* trace_file = nullptr;
    const char* program = nullptr;
};

options parse(int argc, char** argv)
{
    options o;
    const int at = bench::parse_flags(argc, argv,
                                      {{.letter = 'n', .number = &o.count, .least = 1},
                                       {.letter = 'l', .number = &o.limit_ms, .least = 1},
                                       {.letter = 'r', .text = &o.output_file},
                                       {.letter = 't', .text = &o.trace_file}});
    if (at + 1 != argc || o.count > 999)
        bench::usage();
    o.program = argv[at];
    return o;
}

double now_ms()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// ---- the bytes the program sent --------------------------------------------------

struct byte_counts {
    std::size_t text = 0;
    std::size_t absolute_bytes = 0, absolute_moves = 0;
    std::size_t forward_bytes = 0, forward_moves = 0;
    std::size_t cr = 0, lf = 0, bs = 0;
    std::size_t clears = 0;
    std::size_t first_clear_at = std::string::npos;
    std::size_t other_bytes = 0;
    std::string plain;                             // the text bytes, in order
    std::map<std::string, std::size_t> sequences;  // every sequence and how often
};

// The length of the escape sequence at `at` (an ESC), at least 1.
std::size_t sequence_length(std::string_view bytes, std::size_t at)
{
    if (at + 1 >= bytes.size())
        return 1;
    if (bytes[at + 1] != '[')
        return 2;
    std::size_t end = at + 2;
    while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x20 &&
           static_cast<unsigned char>(bytes[end]) <= 0x3F)
        ++end;
    return end < bytes.size() ? end - at + 1 : end - at;
}

byte_counts classify(std::string_view bytes)
{
    byte_counts c;
    for (std::size_t at = 0; at < bytes.size();) {
        const unsigned char byte = static_cast<unsigned char>(bytes[at]);
        if (bytes.compare(at, clear_length, clear_sequence) == 0) {
            if (c.clears++ == 0)
                c.first_clear_at = at;
            at += clear_length;
            continue;
        }
        if (byte == 0x1b) {
            const std::size_t length = sequence_length(bytes, at);
            const std::string sequence(bytes.substr(at, length));
            const char final_byte = sequence.back();
            const bool csi = length >= 3 && sequence[1] == '[';
            // Only parameters of digits (and ';' for a position) make a move.
            const bool digits_only =
                csi && sequence.find_first_not_of("0123456789;", 2) == length - 1;
            if (digits_only && final_byte == 'H') {
                c.absolute_bytes += length;
                ++c.absolute_moves;
            } else if (digits_only && final_byte == 'C' &&
                       sequence.find(';') == std::string::npos) {
                c.forward_bytes += length;
                ++c.forward_moves;
            } else {
                c.other_bytes += length;
            }
            ++c.sequences[sequence];
            at += length;
            continue;
        }
        if (byte == '\r')
            ++c.cr;
        else if (byte == '\n')
            ++c.lf;
        else if (byte == '\b')
            ++c.bs;
        else if (byte < 0x20 || byte == 0x7f)
            ++c.other_bytes;
        else {
            ++c.text;
            c.plain.push_back(static_cast<char>(byte));
        }
        ++at;
    }
    return c;
}

// The characters as strace or a reader may see them.
std::string visible(std::string_view bytes)
{
    std::string shown;
    for (const char ch : bytes) {
        const unsigned char byte = static_cast<unsigned char>(ch);
        if (byte == 0x1b)
            shown += "\\e";
        else if (byte == '\r')
            shown += "\\r";
        else if (byte == '\n')
            shown += "\\n";
        else if (byte == '\b')
            shown += "\\b";
        else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else
            shown.push_back(ch);
    }
    return shown;
}

// ---- the session -----------------------------------------------------------------

struct session {
    int master = -1;
    pid_t child = -1;
    int limit_ms = 5000;
    std::string out;  // every byte read from the master
    bool hung_up = false;
    bool exited = false;
    int status = 0;
};

// Reads what the master has, waiting at most until `deadline`; false when
// nothing more will come.
bool pump(session& s, double deadline)
{
    if (s.hung_up)
        return false;
    const double left = deadline - now_ms();
    pollfd watched = {s.master, POLLIN, 0};
    const int ready = poll(&watched, 1, left > 0 ? static_cast<int>(left) + 1 : 0);
    if (ready < 0 && errno != EINTR)
        fail("poll");
    if (ready <= 0)
        return now_ms() < deadline;
    char bytes[4096];
    const ssize_t got = read(s.master, bytes, sizeof bytes);
    if (got > 0) {
        s.out.append(bytes, static_cast<std::size_t>(got));
        return true;
    }
    if (got < 0 && errno == EINTR)
        return true;
    s.hung_up = true;  // EIO: the last of the slave side has closed
    return false;
}

template <typename Condition>
bool wait_until(session& s, Condition condition)
{
    const double deadline = now_ms() + s.limit_ms;
    while (!condition())
        if (!pump(s, deadline))
            return condition();
    return true;
}

bool raw_mode(const session& s)
{
    termios settings;
    return tcgetattr(s.master, &settings) == 0 && (settings.c_lflag & ICANON) == 0;
}

void type(session& s, char key)
{
    while (write(s.master, &key, 1) != 1)
        if (errno != EINTR)
            fail("write to the terminal");
}

// Reads the master until the program has gone, then collects its status;
// a program that outstays the limit is stopped.
void wait_for_exit(session& s, bool stop)
{
    if (!stop) {
        const double deadline = now_ms() + s.limit_ms;
        while (pump(s, deadline)) {
        }
    }
    const double deadline = now_ms() + s.limit_ms;
    for (;;) {
        const pid_t done = waitpid(s.child, &s.status, WNOHANG);
        if (done == s.child) {
            s.exited = !stop;
            break;
        }
        if (done < 0 && errno != EINTR)
            fail("waitpid");
        if (stop || now_ms() >= deadline) {
            kill(s.child, SIGKILL);
            while (waitpid(s.child, &s.status, 0) < 0 && errno == EINTR) {
            }
            s.exited = false;
            break;
        }
        const timespec pause = {0, 2000000};
        nanosleep(&pause, nullptr);
    }
    close(s.master);
    s.master = -1;
}

void start(session& s, const options& o)
{
    winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    const pid_t child = forkpty(&s.master, nullptr, nullptr, &size);
    if (child < 0)
        fail("forkpty");
    if (child == 0) {
        setenv("TERM", "xterm", 1);
        if (o.trace_file != nullptr) {
            const char* command[] = {"strace", "-f",         "-o",      o.trace_file,
                                     "-e",     traced_calls, o.program, nullptr};
            execvp(command[0], const_cast<char* const*>(command));
        } else {
            const char* command[] = {o.program, nullptr};
            execv(command[0], const_cast<char* const*>(command));
        }
        _exit(127);
    }
    s.child = child;
    s.limit_ms = o.limit_ms;
}

struct dialogue {
    int keys = 0;
    int enters = 0;
    std::string plain;  // the text's characters, without the CR LFs
    std::size_t text_bytes = 0;
    std::string failed;  // what was waited for in vain, if anything
};

// Types one key and waits for its answer: `expected` is the text the screen
// should show by then, and the wait is over once as many characters (and at
// least one new byte) have arrived.
bool key(session& s, dialogue& d, char typed, const std::string& expected, const char* what)
{
    const std::size_t before = s.out.size();
    type(s, typed);
    ++d.keys;
    if (typed == '\r')
        ++d.enters;
    const bool answered = wait_until(s, [&] {
        return s.out.size() > before && classify(s.out).plain.size() >= expected.size();
    });
    if (!answered)
        d.failed = what;
    return answered;
}

dialogue run_dialogue(session& s, int count)
{
    dialogue d;
    std::string expected = " N = ";
    if (!wait_until(s, [&] { return raw_mode(s) && classify(s.out).plain == expected; })) {
        d.failed = "raw mode and the prompt \" N = \"";
        return d;
    }
    const std::string count_text = decimal(count);
    for (const char digit : count_text) {
        expected.push_back(digit);
        if (!key(s, d, digit, expected, "the echo of a digit of N"))
            return d;
    }
    expected += prompt(1);
    if (!key(s, d, '\r', expected, "the prompt for A [ 1 ]"))
        return d;

    std::int16_t sum = 0;  // as the program keeps it, in 16 bits
    std::string listing;
    for (int i = 1; i <= count; ++i) {
        const int value = typed_value(i);
        sum = static_cast<std::int16_t>(static_cast<std::uint16_t>(sum) +
                                        static_cast<std::uint16_t>(value));
        listing += field(value, 4);
        for (const char character : decimal(value)) {
            expected.push_back(character);
            if (!key(s, d, character, expected, "the echo of a typed character"))
                return d;
        }
        if (i < count) {
            expected += prompt(i + 1);
            if (!key(s, d, '\r', expected, "the next prompt"))
                return d;
        } else {
            expected += listing + "S= " + decimal(sum);
            if (!key(s, d, '\r', expected, "the listing and the sum"))
                return d;
        }
    }
    if (!key(s, d, '\r', expected, "the echo of the closing Enter"))
        return d;
    d.plain = expected;
    // An Enter shows as CR LF; so do the ends of the listing and of the sum.
    d.text_bytes = expected.size() + 2u * static_cast<unsigned>(d.enters) + 2 + 2;
    return d;
}

// ---- the trace ---------------------------------------------------------------------

struct traced_call {
    std::string name;
    std::string first_argument;
    std::string arguments;
    std::string text;  // the string argument of a read or write, as strace shows it
    long result = -1;
};

// One line of `strace -f -o`: "PID  name(arguments) = result", maybe cut in two
// by another process's call ("<unfinished ...>", "<... name resumed>").
bool parse_trace_line(const std::string& line, traced_call& call)
{
    std::size_t at = 0;
    if (line.compare(0, 5, "[pid ") == 0)
        at = line.find(']') + 1;
    while (at < line.size() && (std::isdigit(static_cast<unsigned char>(line[at])) != 0))
        ++at;
    while (at < line.size() && line[at] == ' ')
        ++at;
    const std::size_t open = line.find('(', at);
    if (open == std::string::npos || line.compare(at, 4, "<...") == 0 || line[at] == '+' ||
        line[at] == '-')
        return false;
    call.name = line.substr(at, open - at);
    const std::size_t comma = line.find_first_of(",)", open);
    call.first_argument = line.substr(open + 1, comma - open - 1);
    call.arguments = line.substr(open + 1);
    const std::size_t quote = line.find('"', open);
    call.text.clear();
    if (quote != std::string::npos) {
        std::size_t end = quote + 1;
        while (end < line.size() && line[end] != '"')
            end += line[end] == '\\' ? 2 : 1;
        call.text = line.substr(quote + 1, end - quote - 1);
    }
    const std::size_t equals = line.rfind(" = ");
    call.result = equals == std::string::npos ? -1 : std::atol(line.c_str() + equals + 3);
    return true;
}

struct trace_figures {
    long terminal = -1;
    int reads = 0;
    int writes = 0;
    int other = 0;
    int multi_key_reads = 0;
    std::map<std::string, int> other_by_name;
    // Writes answering each kind of key, as (keys, writes).
    int character_keys = 0, character_writes = 0;
    int enter_keys = 0, enter_writes = 0;
    int last_number_writes = 0;
    int closing_writes = 0;
};

trace_figures read_trace(const char* path, int count)
{
    trace_figures f;
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr)
        fail(path);
    std::vector<traced_call> calls;
    std::string line;
    for (int ch; (ch = std::fgetc(file)) != EOF;) {
        if (ch != '\n') {
            line.push_back(static_cast<char>(ch));
            continue;
        }
        traced_call call;
        if (parse_trace_line(line, call))
            calls.push_back(call);
        line.clear();
    }
    std::fclose(file);

    for (const traced_call& call : calls) {
        if ((call.name == "open" || call.name == "openat") && call.text == "/dev/tty" &&
            call.result >= 0)
            f.terminal = call.result;
        else if (call.name == "fcntl" && f.terminal >= 0 &&
                 call.first_argument == decimal(f.terminal) &&
                 call.arguments.find("F_DUPFD") != std::string::npos && call.result >= 0)
            f.terminal = call.result;
    }
    const std::string terminal = decimal(f.terminal);
    auto on_terminal = [&](const traced_call& call, const char* name) {
        return call.name == name && call.first_argument == terminal;
    };
    std::size_t first = calls.size();
    std::size_t last = 0;
    for (std::size_t index = 0; index < calls.size(); ++index) {
        if (first == calls.size() && on_terminal(calls[index], "read"))
            first = index;
        if (on_terminal(calls[index], "write"))
            last = index;
    }
    // Which key a read brought: the Enters are counted, so that the one after
    // the last number and the closing one are told apart.
    int enters_seen = 0;
    enum { none, character, enter, last_number, closing } answering = none;
    for (std::size_t index = first; index <= last && index < calls.size(); ++index) {
        const traced_call& call = calls[index];
        if (on_terminal(call, "read")) {
            ++f.reads;
            const std::string& keys = call.text;
            if (keys.size() > 1 && keys != "\\r")
                ++f.multi_key_reads;
            if (keys == "\\r") {
                ++enters_seen;
                answering = enters_seen == count + 1   ? last_number
                            : enters_seen == count + 2 ? closing
                                                       : enter;
                if (answering == enter)
                    ++f.enter_keys;
            } else {
                answering = character;
                ++f.character_keys;
            }
        } else if (on_terminal(call, "write")) {
            ++f.writes;
            if (answering == character)
                ++f.character_writes;
            else if (answering == enter)
                ++f.enter_writes;
            else if (answering == last_number)
                ++f.last_number_writes;
            else if (answering == closing)
                ++f.closing_writes;
        } else {
            ++f.other;
            ++f.other_by_name[call.name];
        }
    }
    return f;
}

double per(int part, int whole) { return whole > 0 ? static_cast<double>(part) / whole : 0.0; }

}  // namespace

int main(int argc, char** argv)
{
    bench::tool = {
        "screen_bench",
        "screen_bench [-n COUNT] [-l LIMIT_MS] [-r OUTPUT_FILE] [-t TRACE_FILE] PROGRAM"};
    const options o = parse(argc, argv);
    signal(SIGPIPE, SIG_IGN);

    session s;
    start(s, o);
    const dialogue d = run_dialogue(s, o.count);
    const bool complete = d.failed.empty();
    wait_for_exit(s, !complete);
    const int exit_status = s.exited && WIFEXITED(s.status) ? WEXITSTATUS(s.status) : -1;

    if (o.output_file != nullptr) {
        std::FILE* file = std::fopen(o.output_file, "wb");
        if (file == nullptr || std::fwrite(s.out.data(), 1, s.out.size(), file) != s.out.size() ||
            std::fclose(file) != 0)
            fail(o.output_file);
    }

    if (complete)
        std::printf("session: %d keys typed one at a time (%d Enters), exit status %d\n", d.keys,
                    d.enters, exit_status);
    else
        std::printf("session: stopped after %d keys: no %s within %d ms\n", d.keys,
                    d.failed.c_str(), o.limit_ms);

    const byte_counts c = classify(s.out);
    const double ratio = d.text_bytes > 0
                             ? static_cast<double>(s.out.size()) / static_cast<double>(d.text_bytes)
                             : 0.0;
    const bool accounted = c.other_bytes == 0 && c.clears == 1 && c.first_clear_at == 0;
    const bool text_once = complete && c.plain == d.plain;
    std::printf("output: %zu bytes for %zu bytes of text, ratio %.3f\n", s.out.size(), d.text_bytes,
                ratio);
    std::printf("  text %zu, absolute moves %zu bytes in %zu, forward moves %zu bytes in %zu, "
                "CR %zu, LF %zu, BS %zu, clears %zu bytes in %zu, other %zu\n",
                c.text, c.absolute_bytes, c.absolute_moves, c.forward_bytes, c.forward_moves, c.cr,
                c.lf, c.bs, c.clears * clear_length, c.clears, c.other_bytes);
    std::vector<std::pair<std::size_t, std::string>> frequent;
    for (const auto& [sequence, times] : c.sequences)
        frequent.emplace_back(times * sequence.size(), sequence);
    std::sort(frequent.rbegin(), frequent.rend());
    if (!frequent.empty()) {
        std::printf("  sequences by bytes:");
        for (std::size_t index = 0; index < frequent.size() && index < 6; ++index)
            std::printf(" %s %zu", visible(frequent[index].second).c_str(), frequent[index].first);
        std::printf("\n");
    }
    if (complete && !text_once) {
        std::size_t at = 0;
        while (at < c.plain.size() && at < d.plain.size() && c.plain[at] == d.plain[at])
            ++at;
        const std::size_t from = at > 20 ? at - 20 : 0;
        std::printf("  the text differs at character %zu of %zu (sent %zu):\n    sent     ...%s\n"
                    "    expected ...%s\n",
                    at, d.plain.size(), c.plain.size(),
                    visible(std::string_view(c.plain).substr(from, 60)).c_str(),
                    visible(std::string_view(d.plain).substr(from, 60)).c_str());
    }

    trace_figures f;
    const bool traced = o.trace_file != nullptr && complete;
    if (traced) {
        f = read_trace(o.trace_file, o.count);
        std::printf("trace: /dev/tty on descriptor %ld; while typing, %d reads, %d writes and "
                    "%d other calls for %d keys\n",
                    f.terminal, f.reads, f.writes, f.other, d.keys);
        std::printf("  per key: reads %.3f, writes %.3f, other %.3f; reads with more than one key "
                    "%d\n",
                    per(f.reads, d.keys), per(f.writes, d.keys), per(f.other, d.keys),
                    f.multi_key_reads);
        std::printf("  writes after a typed character %.3f each (%d), after an Enter %.3f each "
                    "(%d), after the last number's Enter %d, after the closing Enter %d\n",
                    per(f.character_writes, f.character_keys), f.character_keys,
                    per(f.enter_writes, f.enter_keys), f.enter_keys, f.last_number_writes,
                    f.closing_writes);
        if (!f.other_by_name.empty()) {
            std::printf("  other calls:");
            for (const auto& [name, times] : f.other_by_name)
                std::printf(" %s %d", name.c_str(), times);
            std::printf("\n");
        }
    }

    std::printf("result complete=%d exit_status=%d keys=%d enters=%d out_bytes=%zu "
                "text_bytes=%zu byte_ratio=%.4f accounted=%d text_once=%d",
                complete ? 1 : 0, exit_status, d.keys, d.enters, s.out.size(), d.text_bytes, ratio,
                accounted ? 1 : 0, text_once ? 1 : 0);
    if (traced)
        std::printf(" terminal=%ld reads=%d writes=%d other=%d multi_key_reads=%d "
                    "character_keys=%d character_writes=%d enter_keys=%d enter_writes=%d "
                    "last_number_writes=%d closing_writes=%d",
                    f.terminal, f.reads, f.writes, f.other, f.multi_key_reads, f.character_keys,
                    f.character_writes, f.enter_keys, f.enter_writes, f.last_number_writes,
                    f.closing_writes);
    std::printf("\n");
    return complete && exit_status == 0 ? 0 : 1;
}
