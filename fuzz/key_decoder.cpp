// The key decoder over arbitrary bytes, some of which come late.
//
// The bytes are fed one by one; before a byte that comes late, a decoder
// that waits for more after a lone Esc gets its timeout. Properties: every
// result is no key, a key code 0 to 256 or a named key; a timeout gives the
// Esc key; no byte ever yields a character it did not bring (a character
// key is the byte it came with, DEL as Backspace, or the UTF-8 character
// that byte ends; an Esc key follows an Esc byte; a named key ends an escape
// sequence); a run of printable ASCII not preceded by a waiting Esc comes
// out as the same keys one for one; the bytes after the Esc of a control
// sequence (ESC '[' parameters final) make at most one named key, at the
// final byte, and printable bytes right after one are their own keys again.
//
// Layout: a count n; n bytes whose bits say which bytes come late (bit 0 of
// the first for the first byte); the rest are the bytes.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "console/cp866.h"
#include "console/key_decoder.h"
#include "fuzz/fuzz_input.h"

namespace {

constexpr std::uint8_t escape = 27;
constexpr std::uint8_t delete_code = 127;
constexpr std::uint8_t backspace = 8;
constexpr std::uint8_t quit_byte = 28;  // Ctrl-\, Ctrl-Break

bool printable(std::uint8_t byte) { return byte >= 32 && byte <= 126; }

struct fed {
    int timeout_key = console::no_key;  // from the timeout just before the byte
    int key = console::no_key;          // from the byte itself
    int queued_key = console::no_key;   // a second key the byte completed
    bool timed_out = false;
};

void check_key(int key)
{
    fuzz::require(key == console::no_key || (key >= 0 && key <= console::ctrl_break_key) ||
                      (console::is_named_key(key) &&
                       console::named_key_of(key) >= console::key_up &&
                       console::named_key_of(key) <= console::key_f12),
                  "the key decoder returned something that is neither a key nor no key");
}

// Whether the bytes up to and including bytes[at] end with the UTF-8 form of
// the character whose code page 866 code is `code`.
bool ends_with_character(const std::vector<std::uint8_t>& bytes, std::size_t at, int code)
{
    std::uint8_t encoded[console::longest_utf8_glyph];
    const std::size_t length =
        console::encode_utf8(console::cp866_glyphs[static_cast<std::size_t>(code)], encoded);
    if (length > at + 1)
        return false;
    for (std::size_t index = 0; index < length; ++index)
        if (bytes[at + 1 - length + index] != encoded[index])
            return false;
    return true;
}

// Whether `key`, made at bytes[at] (or, for a timeout, just before it), is
// something those bytes brought.
bool brought_by(const std::vector<std::uint8_t>& bytes, std::size_t at, int key, bool queued)
{
    if (key == console::no_key)
        return true;
    if (key == console::ctrl_break_key)
        return !queued && bytes[at] == quit_byte;
    if (console::is_named_key(key))
        return !queued && at > 0 && (bytes[at] == '$' || (bytes[at] >= 0x40 && bytes[at] <= 0x7E));
    if (key == escape && !queued)
        return at > 0 && bytes[at - 1] == escape;
    if (key < 0x80)
        return bytes[at] == key || (key == backspace && bytes[at] == delete_code);
    return !queued && ends_with_character(bytes, at, key);
}

[[noreturn]] void show_and_break(const std::vector<std::uint8_t>& bytes, std::size_t at,
                                 const std::vector<fed>& results, const char* what)
{
    fuzz::print_bytes("bytes", bytes);
    std::fprintf(stderr, "at byte %zu:", at);
    for (std::size_t index = 0; index < results.size(); ++index) {
        std::fprintf(stderr, " %s%d", results[index].timed_out ? "(late)" : "", results[index].key);
        if (results[index].queued_key != console::no_key)
            std::fprintf(stderr, "+%d", results[index].queued_key);
    }
    std::fprintf(stderr, "\n");
    fuzz::broken(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::input_reader reader(data, size);
    const std::vector<std::uint8_t> late_bits = reader.bytes(reader.byte());
    const std::vector<std::uint8_t> bytes = reader.rest();
    auto late = [&](std::size_t index) {
        return index / 8 < late_bits.size() && (late_bits[index / 8] >> (index % 8) & 1) != 0;
    };

    console::key_decoder decoder;
    std::vector<fed> results(bytes.size());
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        fed& result = results[index];
        if (late(index) && console::key_awaits_more(decoder)) {
            result.timed_out = true;
            result.timeout_key = console::decode_key_timeout(decoder);
            if (result.timeout_key != escape)
                show_and_break(bytes, index, results, "a timeout after a lone Esc is not Esc");
            if (console::key_awaits_more(decoder))
                show_and_break(bytes, index, results, "the decoder still waits after a timeout");
        }
        result.key = console::decode_key_byte(decoder, bytes[index]);
        result.queued_key = console::take_queued_key(decoder);
        check_key(result.key);
        check_key(result.queued_key);
        if (result.queued_key != console::no_key && result.key == console::no_key)
            show_and_break(bytes, index, results, "a key queued behind no key");
        if (!brought_by(bytes, index, result.key, false) ||
            !brought_by(bytes, index, result.queued_key, true))
            show_and_break(bytes, index, results, "a key that its bytes did not bring");
    }
    if (console::key_awaits_more(decoder))
        fuzz::require(console::decode_key_timeout(decoder) == escape,
                      "a timeout after a lone Esc at the end is not Esc");

    // Printable runs: after any byte but an Esc, or after an Esc that timed
    // out, each printable byte is its own key.
    for (std::size_t start = 0; start < bytes.size();) {
        if (!printable(bytes[start])) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < bytes.size() && printable(bytes[end]))
            ++end;
        const bool after_waiting_escape =
            start > 0 && bytes[start - 1] == escape && !results[start].timed_out;
        if (!after_waiting_escape) {
            for (std::size_t index = start; index < end; ++index) {
                if (results[index].key != bytes[index])
                    show_and_break(bytes, index, results,
                                   "a printable byte after no waiting Esc is not its own key");
                if (index > start && results[index].timed_out)
                    show_and_break(bytes, index, results, "a timeout amid printable keys");
            }
        }
        start = end;
    }

    // Control sequences: ESC '[' (on time), parameter bytes 0x20-0x3F, a
    // final byte 0x40-0x7E or '$' (urxvt's Shift). The Esc may complete an
    // Esc before it; nothing from '[' to the byte before the final is a key,
    // and the final is at most a named key.
    for (std::size_t index = 0; index + 2 < bytes.size(); ++index) {
        if (bytes[index] != escape || bytes[index + 1] != '[' || results[index + 1].timed_out)
            continue;
        std::size_t final = index + 2;
        while (final < bytes.size() && bytes[final] >= 0x20 && bytes[final] <= 0x3F &&
               bytes[final] != '$')
            ++final;
        if (final == bytes.size() ||
            ((bytes[final] < 0x40 || bytes[final] > 0x7E) && bytes[final] != '$'))
            continue;
        if (results[index].key != console::no_key && results[index].key != escape)
            show_and_break(bytes, index, results, "the Esc of a control sequence made a key");
        for (std::size_t part = index + 1; part <= final; ++part) {
            const bool named_final = part == final && console::is_named_key(results[part].key);
            if ((results[part].key != console::no_key && !named_final) ||
                results[part].timeout_key != console::no_key)
                show_and_break(bytes, part, results,
                               "a byte of a control sequence came out as a key");
        }
        // After it the keys are plain again; but ESC [ [ is the Linux
        // console's start of a function key, which takes one more byte.
        if (final == index + 2 && bytes[final] == '[')
            continue;
        for (std::size_t after = final + 1; after < bytes.size() && printable(bytes[after]);
             ++after)
            if (results[after].key != bytes[after])
                show_and_break(bytes, after, results,
                               "a printable byte after a control sequence is not its own key");
    }
    return 0;
}
