// The terminal input driver over reads that end anywhere.
//
// The input stands for what successive read(2) calls on a terminal return.
// The real terminal input driver runs on the fake system-call table and hands
// its chunks to a stream until one holds the end mark 26 or the reads are
// used up. Wherever the reads split the typed bytes, the chunks joined must
// be what one conversion of the whole typed text gives (with finish and 26
// at every read of 0 bytes).
//
// Layout: a count r; r read lengths (v % 129: 0 is a read of 0 bytes, Ctrl-D
// at the start of a line, else the length 1 to 128); the rest are the typed
// bytes. When the lengths run out the rest comes in reads of 128.
//
// Besides, no control code reaches the stream that was not typed as itself:
// the PC glyph of one (→ for Ctrl-Z, ♪ for CR) is text, and becomes '?'.
#include <errno.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "console/break_flag.h"
#include "console/platform/posix.h"
#include "console/terminal_codec.h"
#include "console/text_stream.h"
#include "fuzz/fuzz_input.h"

namespace {

using byte_string = std::vector<std::uint8_t>;
using console::platform::the_console;

constexpr std::uint8_t end_mark = 26;

struct script {
    std::vector<byte_string> reads;  // an empty one is a read of 0 bytes
    std::size_t next = 0;
    std::size_t offset = 0;  // into reads[next], when a read asked for less
    bool asked_past_end = false;
};

script typed;

ssize_t fake_read(int, void* into, std::size_t size)
{
    if (typed.next == typed.reads.size()) {
        typed.asked_past_end = true;
        errno = EIO;
        return -1;
    }
    const byte_string& read = typed.reads[typed.next];
    std::size_t count = read.size() - typed.offset;
    if (count > size)
        count = size;
    for (std::size_t index = 0; index < count; ++index)
        static_cast<std::uint8_t*>(into)[index] = read[typed.offset + index];
    typed.offset += count;
    if (typed.offset == read.size()) {
        ++typed.next;
        typed.offset = 0;
    }
    return static_cast<ssize_t>(count);
}

ssize_t fake_write(int, const void*, std::size_t size) { return static_cast<ssize_t>(size); }

int fake_ppoll(pollfd* descriptors, nfds_t count, const timespec*, const sigset_t*)
{
    for (nfds_t index = 0; index < count; ++index)
        descriptors[index].revents = descriptors[index].events;
    return 1;
}

int fake_sigprocmask(int, const sigset_t*, sigset_t* old)
{
    if (old != nullptr)
        sigemptyset(old);
    return 0;
}

const console::platform::system_calls fake_calls = {fake_read, fake_write, fake_ppoll,
                                                    fake_sigprocmask};

// One conversion of every stretch of typed bytes between the reads of 0.
byte_string converted_whole(const std::vector<byte_string>& reads)
{
    byte_string made;
    console::utf8_decoder decoder;
    byte_string stretch;
    auto convert_stretch = [&] {
        std::vector<std::uint8_t> out(stretch.size() * console::input_bytes_per_byte + 1);
        const std::size_t count =
            console::decode_terminal_input(decoder, stretch.data(), stretch.size(), out.data());
        made.insert(made.end(), out.begin(), out.begin() + static_cast<long>(count));
        stretch.clear();
    };
    for (const byte_string& read : reads) {
        if (!read.empty()) {
            stretch.insert(stretch.end(), read.begin(), read.end());
            continue;
        }
        convert_stretch();
        std::uint8_t rest[2];
        const std::size_t count = console::finish_terminal_input(decoder, rest);
        made.insert(made.end(), rest, rest + count);
        made.push_back(end_mark);
    }
    convert_stretch();
    return made;
}

void show_and_break(const byte_string& typed_bytes, const byte_string& expected,
                    const byte_string& received, const char* what)
{
    fuzz::print_bytes("typed", typed_bytes);
    fuzz::print_bytes("one conversion", expected);
    fuzz::print_bytes("handed to the stream", received);
    fuzz::broken(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::input_reader reader(data, size);
    const byte_string lengths = reader.bytes(reader.byte());
    const byte_string typed_bytes = reader.rest();

    typed = {};
    std::size_t at = 0;
    for (std::uint8_t length : lengths) {
        const std::size_t count = length % 129;
        if (count == 0) {
            typed.reads.push_back({});
        } else if (at < typed_bytes.size()) {
            const std::size_t taken = std::min(count, typed_bytes.size() - at);
            typed.reads.emplace_back(typed_bytes.begin() + static_cast<long>(at),
                                     typed_bytes.begin() + static_cast<long>(at + taken));
            at += taken;
        }
    }
    for (; at < typed_bytes.size(); at += console::stream_buffer_size) {
        const std::size_t taken =
            std::min<std::size_t>(console::stream_buffer_size, typed_bytes.size() - at);
        typed.reads.emplace_back(typed_bytes.begin() + static_cast<long>(at),
                                 typed_bytes.begin() + static_cast<long>(at + taken));
    }

    the_console.system = &fake_calls;
    the_console.terminal = {};
    console::break_flag = console::no_break;
    console::pending_io_error = console::io_error::none;
    console::text_stream stream;
    console::open_stream(stream, console::stream_direction::input,
                         console::platform::terminal_input_driver, 0);
    const console::platform::terminal_input& terminal = the_console.terminal;

    byte_string received;
    for (;;) {
        const bool converted_left = terminal.handed_on < terminal.converted_count;
        if (typed.next == typed.reads.size() && !converted_left)
            break;         // nothing more can come
        stream.count = 0;  // the stream has used up its chunk
        stream.position = 0;
        const std::uint16_t error = stream.driver->transfer(stream);
        if (error != console::io_error::none) {
            // Only the read past the script may fail, and only once nothing
            // converted was left to hand on.
            fuzz::require(typed.asked_past_end && !converted_left,
                          "the terminal driver failed while it had input");
            break;
        }
        fuzz::require(stream.count >= 1 && stream.count <= console::stream_buffer_size,
                      "a chunk handed to the stream is not 1 to 128 bytes");
        received.insert(received.end(), stream.buffer, stream.buffer + stream.count);
        bool holds_end_mark = false;
        for (std::uint16_t index = 0; index < stream.count; ++index)
            holds_end_mark = holds_end_mark || stream.buffer[index] == end_mark;
        if (holds_end_mark)
            break;
    }
    the_console.system = &console::platform::real_system_calls;
    the_console.terminal = {};

    // What one conversion gives, up to and with the chunk that held the
    // first 26.
    const byte_string expected = converted_whole(typed.reads);
    std::size_t first_mark = expected.size();
    for (std::size_t index = 0; index < expected.size(); ++index)
        if (expected[index] == end_mark) {
            first_mark = index;
            break;
        }
    const bool prefix = received.size() <= expected.size() &&
                        std::equal(received.begin(), received.end(), expected.begin());
    if (!prefix)
        show_and_break(typed_bytes, expected, received,
                       "the chunks differ from one conversion of the whole input");
    if (first_mark == expected.size() ? received.size() != expected.size()
                                      : received.size() <= first_mark)
        show_and_break(typed_bytes, expected, received,
                       "the chunks lost the end of what one conversion gives");

    // Typed text never becomes a control code: every control code that
    // reaches the stream was typed as itself (a character typed as its PC
    // glyph becomes '?'). CR also comes from a typed LF, which is the line
    // end CR LF; 26 also from a read of 0 bytes.
    std::size_t typed_count[128] = {};
    for (std::uint8_t byte : typed_bytes)
        if (byte < 128)
            ++typed_count[byte];
    std::size_t empty_reads = 0;
    for (const byte_string& read : typed.reads)
        empty_reads += read.empty() ? 1 : 0;
    std::size_t received_count[128] = {};
    for (std::size_t index = 0; index < received.size(); ++index) {
        if (received[index] == 10 && (index == 0 || received[index - 1] != 13))
            show_and_break(typed_bytes, expected, received, "an LF does not follow a CR");
        if (received[index] < 128)
            ++received_count[received[index]];
    }
    for (unsigned code = 0; code < 128; ++code) {
        if (code >= 32 && code != 127)
            continue;
        std::size_t allowed = typed_count[code];
        if (code == 13)
            allowed += typed_count[10];
        if (code == end_mark)
            allowed += empty_reads;
        if (received_count[code] > allowed) {
            std::fprintf(stderr, "code %u: %zu typed as itself, %zu reached the stream\n", code,
                         typed_count[code], received_count[code]);
            show_and_break(typed_bytes, expected, received,
                           "a control code reached the stream more often than it was typed");
        }
    }
    return 0;
}
