// The key decoder: bytes as a terminal sends them for keys, fed one at a
// time, and the key codes they make.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/key_decoder.h"

namespace {

using namespace console;

// One row of the table that two tests share. In `keys` a plain character is its byte in code page
// 866, while a named key is a number of its own with modifier bits or'ed in: "май" is six bytes of
// UTF-8 and three keys, 0xAC, 0xA0 and 0xA9.
struct key_case {
    const char* name;
    // A std::string and not a char pointer, so that a row may hold a NUL byte, as "escape then
    // nul" does with its length given.
    std::string bytes;
    // True where the last byte is an Esc that may yet begin a sequence; the final 27 in `keys`
    // then comes from decode_key_timeout, not from a byte.
    bool wait_ends;  // after the bytes nothing more comes within the wait
    std::vector<int> keys;
};

// Feeds the bytes one by one and collects every key they complete.
std::vector<int> keys_of(key_decoder& decoder, const std::string& bytes)
{
    // The decoder belongs to the caller and keeps its state, so a test can stop in the middle of a
    // sequence and go on with a second call.
    std::vector<int> keys;
    for (char byte : bytes) {
        const int key = decode_key_byte(decoder, static_cast<std::uint8_t>(byte));
        EXPECT_TRUE(key == no_key || (key >= 0 && key <= ctrl_break_key) || is_named_key(key))
            << key;
        if (key != no_key)
            keys.push_back(key);
        // One byte can complete two keys: an Esc waits to see what follows, so the Enter in
        // "\x1b\r" settles both, 27 returned and 13 queued. Taking the queued one before the next
        // byte keeps the keys in order.
        if (const int queued = take_queued_key(decoder); queued != no_key) {
            EXPECT_NE(key, no_key) << "a key queued behind no key";
            keys.push_back(queued);
        }
    }
    return keys;
}

// The rows are built once, on the first call, and both users get the same list. Their order
// counts: KeysRunTogetherDecodeAsTheyWouldOneByOne joins them in this order, so a row must not end
// inside a sequence or a character, or the row after it would be taken for its rest.
const std::vector<key_case>& key_cases()
{
    // Many rows put the odd bytes between 'a' and 'b'. In "a\x1b[16~b" the five bytes from Esc to
    // '~' make no key, and the 'b' shows that the sequence ended where it should. In the rows cut
    // short, the byte that breaks in still counts: "\x1b[1;5\r" gives just 13. A \x escape takes
    // in every hex digit after it, so Esc followed by a digit or a letter from a to f needs a
    // literal split in two.
    static const std::vector<key_case> cases = {
        {"ascii letters", "Abz09 ~", false, {'A', 'b', 'z', '0', '9', ' ', '~'}},
        {"cyrillic word", "май", false, {0xAC, 0xA0, 0xA9}},
        {"capital and yo", "ЯЁё", false, {0x9F, 0xF0, 0xF1}},
        {"no-break space", "\u00A0", false, {0xFF}},
        {"box drawing", "░╬", false, {0xB0, 0xCE}},
        {"euro sign has no code", "a€b", false, {'a', 'b'}},
        {"smiley would be a control code", "a☺b", false, {'a', 'b'}},
        {"arrow glyph would be escape", "a←b", false, {'a', 'b'}},
        {"four-byte character has no code", "a\U0001F600b", false, {'a', 'b'}},
        {"delete is backspace", "\x7f", false, {8}},
        {"backspace", "\b", false, {8}},
        {"enter", "\r", false, {13}},
        {"ctrl-backslash is ctrl-break", "\x1c", false, {ctrl_break_key}},
        {"ctrl-c is a plain code", "\x03", false, {3}},
        {"other control codes pass", "\x01\x04\x06\t\n\x13\x1a", false, {1, 4, 6, 9, 10, 19, 26}},
        {"cursor up amid letters", "a\x1b[Ab", false, {'a', key_up, 'b'}},
        {"ctrl-right amid letters", "a\x1b[1;5Cb", false, {'a', key_ctrl | key_right, 'b'}},
        {"single shift f1 amid letters", "a\x1bOPb", false, {'a', key_f1, 'b'}},
        {"linux console f1 amid letters", "a\x1b[[Ab", false, {'a', key_f1, 'b'}},
        {"single shift cut short by a sequence", "\x1bO\x1b[Ab", false, {key_up, 'b'}},
        {"single shift cut short by enter", "\x1bO\r", false, {13}},
        {"single shift of no key, with a modifier", "a\x1bO5xb", false, {'a', 'b'}},
        {"shift-tab is no named key", "a\x1b[Zb", false, {'a', 'b'}},
        {"unknown number", "a\x1b[16~b", false, {'a', 'b'}},
        {"number too large", "a\x1b[99999999~b", false, {'a', 'b'}},
        {"a number before a letter", "a\x1b[2Ab", false, {'a', 'b'}},
        {"three parameters (xterm's ctrl-enter)", "a\x1b[27;5;13~b", false, {'a', 'b'}},
        {"mouse report", "a\x1b[<0;12;7Mb", false, {'a', 'b'}},
        {"private marker", "a\x1b[?1;2Ab", false, {'a', 'b'}},
        {"modifier no terminal sends", "a\x1b[1;17Ab", false, {'a', 'b'}},
        {"urxvt shift and a parameter too", "a\x1b[5;5$b", false, {'a', 'b'}},
        {"linux console past f5", "a\x1b[[Fb", false, {'a', 'b'}},
        {"linux console cut short", "\x1b[[\r", false, {13}},
        {"intermediate byte", "a\x1b[1 Ab", false, {'a', 'b'}},
        {"sequence cut short by enter", "\x1b[1;5\r", false, {13}},
        {"sequence cut short by a character", "\x1b[1\xd0\xb6", false, {0xA6}},
        {"ctrl-break inside a sequence", "\x1b[1\x1c", false, {ctrl_break_key}},
        {"ctrl-break inside a character, then a whole one",
         "\xd0\x1cЯ",
         false,
         {ctrl_break_key, 0x9F}},
        {"the glyph of 127 is its code", "a⌂b", false, {'a', 0x7F, 'b'}},
        {"alt and a letter", "a\x1bxb", false, {'a', 'b'}},
        {"alt and a cyrillic letter", "a\x1bжb", false, {'a', 'b'}},
        {"escape key alone", "\x1b", true, {27}},
        {"escape key twice", "\x1b\x1b", true, {27, 27}},
        {"escape then a sequence", "\x1b\x1b[A", false, {27, key_up}},
        {"letters then escape", "ab\x1b", true, {'a', 'b', 27}},
        // A control key right after Esc is no Alt combination: both count.
        {"escape then enter", "abc\x1b\r", false, {'a', 'b', 'c', 27, 13}},
        {"escape then line feed", "\x1b\n", false, {27, 10}},
        {"escape then backspace", "\x1b\b", false, {27, 8}},
        {"escape then delete", "\x1b\x7f", false, {27, 8}},
        {"escape then tab", "\x1b\t", false, {27, 9}},
        {"escape then ctrl-a and ctrl-z", "\x1b\x01\x1b\x1a", false, {27, 1, 27, 26}},
        {"escape then nul", std::string("\x1b\0", 2), false, {27, 0}},
        {"escape then ctrl-break", "\x1b\x1c", false, {ctrl_break_key}},
        {"escape three times", "\x1b\x1b\x1b", true, {27, 27, 27}},
    };
    return cases;
}

// Each row goes through four steps on a decoder of its own: feed the bytes, ask whether it waits,
// let the wait run out, then feed one more letter. For "ab\x1b" the bytes give 'a' and 'b', the
// decoder waits, and the timeout adds 27.
TEST(KeyDecoder, BytesFedOneAtATimeMakeTheirKeys)
{
    for (const key_case& item : key_cases()) {
        SCOPED_TRACE(item.name);
        key_decoder decoder;
        std::vector<int> keys = keys_of(decoder, item.bytes);
        // Asked before decode_key_timeout, which settles a waiting Esc and with it the answer.
        EXPECT_EQ(key_awaits_more(decoder), item.wait_ends);
        // Called for rows without a wait as well: a timeout that comes with nothing undecided must
        // make no key.
        const int after_wait = decode_key_timeout(decoder);
        if (item.wait_ends) {
            EXPECT_NE(after_wait, no_key);
            keys.push_back(after_wait);
        } else {
            EXPECT_EQ(after_wait, no_key);
        }
        EXPECT_EQ(keys, item.keys);
        // Whatever came before, the decoder is back at the start.
        EXPECT_FALSE(key_awaits_more(decoder));
        // A leftover parameter, half a character or an undecided Esc would swallow or change this
        // letter.
        EXPECT_EQ(keys_of(decoder, "q"), std::vector<int>{'q'});
    }
}

// The named keys as each terminal sends them (xterm and tmux as in their
// normal and application cursor modes; screen passes modified keys on as
// the terminal outside it sends them, which is xterm's way).
struct terminal_key {
    // Goes into the failure message; the decoder is not told which terminal sends the bytes. Rows
    // with the same bytes must therefore name the same key: "\x1b[25~" is Shift-F3 for both linux
    // and urxvt.
    const char* terminal;
    const char* bytes;
    // The number after the ';' is 1 plus the sum of Shift 1, Alt 2, Ctrl 4 and Meta 8. In
    // "\x1b[1;6D" 6 - 1 = 5 = 4 + 1, so the key is key_ctrl | key_shift | key_left; 9 leaves 8,
    // the Meta taken as Alt. For its numbered keys urxvt marks modifiers by the last byte instead:
    // '$' Shift, '^' Ctrl, '@' both.
    int key;
};

// clang-format off
const terminal_key terminal_keys[] = {
    {"xterm", "\x1b[A", key_up},            {"xterm", "\x1bOA", key_up},
    {"xterm", "\x1b[B", key_down},          {"xterm", "\x1bOB", key_down},
    {"xterm", "\x1b[C", key_right},         {"xterm", "\x1bOC", key_right},
    {"xterm", "\x1b[D", key_left},          {"xterm", "\x1bOD", key_left},
    {"xterm", "\x1b[H", key_home},          {"xterm", "\x1bOH", key_home},
    {"xterm", "\x1b[F", key_end},           {"xterm", "\x1bOF", key_end},
    {"xterm", "\x1b[2~", key_insert},       {"xterm", "\x1b[3~", key_delete},
    {"xterm", "\x1b[5~", key_page_up},      {"xterm", "\x1b[6~", key_page_down},
    {"xterm", "\x1bOP", key_f1},            {"xterm", "\x1bOQ", function_key(2)},
    {"xterm", "\x1bOR", function_key(3)},   {"xterm", "\x1bOS", function_key(4)},
    {"xterm", "\x1b[15~", function_key(5)}, {"xterm", "\x1b[17~", function_key(6)},
    {"xterm", "\x1b[18~", function_key(7)}, {"xterm", "\x1b[19~", function_key(8)},
    {"xterm", "\x1b[20~", function_key(9)}, {"xterm", "\x1b[21~", function_key(10)},
    {"xterm", "\x1b[23~", function_key(11)}, {"xterm", "\x1b[24~", key_f12},
    {"xterm", "\x1b[1;2A", key_shift | key_up},
    {"xterm", "\x1b[1;3B", key_alt | key_down},
    {"xterm", "\x1b[1;5C", key_ctrl | key_right},
    {"xterm", "\x1b[1;6D", key_ctrl | key_shift | key_left},
    {"xterm", "\x1b[1;7H", key_ctrl | key_alt | key_home},
    {"xterm", "\x1b[1;8F", key_ctrl | key_alt | key_shift | key_end},
    {"xterm", "\x1b[1;9A", key_alt | key_up},  // Meta, taken as Alt
    {"xterm", "\x1b[1;2P", key_shift | key_f1},
    {"xterm", "\x1b[1;5S", key_ctrl | function_key(4)},
    {"xterm", "\x1bO2P", key_shift | key_f1},  // before modifiers had the 1;
    {"xterm", "\x1bO5A", key_ctrl | key_up},
    {"xterm", "\x1b[2;2~", key_shift | key_insert},
    {"xterm", "\x1b[3;5~", key_ctrl | key_delete},
    {"xterm", "\x1b[5;3~", key_alt | key_page_up},
    {"xterm", "\x1b[15;2~", key_shift | function_key(5)},
    {"xterm", "\x1b[24;6~", key_ctrl | key_shift | key_f12},

    {"linux", "\x1b[A", key_up},            {"linux", "\x1b[B", key_down},
    {"linux", "\x1b[C", key_right},         {"linux", "\x1b[D", key_left},
    {"linux", "\x1bOA", key_up},            {"linux", "\x1bOD", key_left},
    {"linux", "\x1b[1~", key_home},         {"linux", "\x1b[4~", key_end},
    {"linux", "\x1b[2~", key_insert},       {"linux", "\x1b[3~", key_delete},
    {"linux", "\x1b[5~", key_page_up},      {"linux", "\x1b[6~", key_page_down},
    {"linux", "\x1b[[A", key_f1},           {"linux", "\x1b[[B", function_key(2)},
    {"linux", "\x1b[[C", function_key(3)},  {"linux", "\x1b[[D", function_key(4)},
    {"linux", "\x1b[[E", function_key(5)},  {"linux", "\x1b[17~", function_key(6)},
    {"linux", "\x1b[21~", function_key(10)}, {"linux", "\x1b[24~", key_f12},
    // Shift and F3 to F10 are F13 to F20 there.
    {"linux", "\x1b[25~", key_shift | function_key(3)},
    {"linux", "\x1b[26~", key_shift | function_key(4)},
    {"linux", "\x1b[28~", key_shift | function_key(5)},
    {"linux", "\x1b[29~", key_shift | function_key(6)},
    {"linux", "\x1b[31~", key_shift | function_key(7)},
    {"linux", "\x1b[32~", key_shift | function_key(8)},
    {"linux", "\x1b[33~", key_shift | function_key(9)},
    {"linux", "\x1b[34~", key_shift | function_key(10)},

    {"urxvt", "\x1b[A", key_up},            {"urxvt", "\x1bOB", key_down},
    {"urxvt", "\x1b[a", key_shift | key_up}, {"urxvt", "\x1b[b", key_shift | key_down},
    {"urxvt", "\x1b[c", key_shift | key_right}, {"urxvt", "\x1b[d", key_shift | key_left},
    {"urxvt", "\x1bOa", key_ctrl | key_up},  {"urxvt", "\x1bOb", key_ctrl | key_down},
    {"urxvt", "\x1bOc", key_ctrl | key_right}, {"urxvt", "\x1bOd", key_ctrl | key_left},
    {"urxvt", "\x1b[7~", key_home},         {"urxvt", "\x1b[8~", key_end},
    {"urxvt", "\x1b[7$", key_shift | key_home}, {"urxvt", "\x1b[8^", key_ctrl | key_end},
    {"urxvt", "\x1b[7@", key_ctrl | key_shift | key_home},
    {"urxvt", "\x1b[2~", key_insert},       {"urxvt", "\x1b[3$", key_shift | key_delete},
    {"urxvt", "\x1b[5^", key_ctrl | key_page_up}, {"urxvt", "\x1b[6~", key_page_down},
    {"urxvt", "\x1b[11~", key_f1},          {"urxvt", "\x1b[12~", function_key(2)},
    {"urxvt", "\x1b[13~", function_key(3)}, {"urxvt", "\x1b[14~", function_key(4)},
    {"urxvt", "\x1b[15~", function_key(5)}, {"urxvt", "\x1b[24~", key_f12},
    {"urxvt", "\x1b[12^", key_ctrl | function_key(2)},
    {"urxvt", "\x1b[25~", key_shift | function_key(3)},
    {"urxvt", "\x1b[25^", key_ctrl | key_shift | function_key(3)},
    {"urxvt", "\x1b[34~", key_shift | function_key(10)},
    {"urxvt", "\x1b[24$", key_shift | key_f12},
    {"urxvt", "\x1b[24@", key_ctrl | key_shift | key_f12},

    {"tmux", "\x1b[A", key_up},             {"tmux", "\x1bOA", key_up},
    {"tmux", "\x1b[1~", key_home},          {"tmux", "\x1b[4~", key_end},
    {"tmux", "\x1b[2~", key_insert},        {"tmux", "\x1b[3~", key_delete},
    {"tmux", "\x1b[5~", key_page_up},       {"tmux", "\x1b[6~", key_page_down},
    {"tmux", "\x1bOP", key_f1},             {"tmux", "\x1b[15~", function_key(5)},
    {"tmux", "\x1b[24~", key_f12},          {"tmux", "\x1b[1;5C", key_ctrl | key_right},
    {"tmux", "\x1b[1;2P", key_shift | key_f1}, {"tmux", "\x1b[1;3A", key_alt | key_up},
    {"tmux", "\x1b[1;2H", key_shift | key_home},
    {"tmux", "\x1b[15;5~", key_ctrl | function_key(5)},
    {"tmux", "\x1b[1;6D", key_ctrl | key_shift | key_left},
    {"tmux", "\x1b[1;3R", key_alt | function_key(3)},

    {"screen", "\x1bOA", key_up},           {"screen", "\x1bOB", key_down},
    {"screen", "\x1bOC", key_right},        {"screen", "\x1bOD", key_left},
    {"screen", "\x1b[A", key_up},           {"screen", "\x1b[1~", key_home},
    {"screen", "\x1b[4~", key_end},         {"screen", "\x1b[2~", key_insert},
    {"screen", "\x1b[3~", key_delete},      {"screen", "\x1b[5~", key_page_up},
    {"screen", "\x1b[6~", key_page_down},   {"screen", "\x1bOP", key_f1},
    {"screen", "\x1bOS", function_key(4)},  {"screen", "\x1b[15~", function_key(5)},
    {"screen", "\x1b[20~", function_key(9)}, {"screen", "\x1b[24~", key_f12},
    {"screen", "\x1b[1;5A", key_ctrl | key_up},
};
// clang-format on

TEST(KeyDecoder, NamedKeysOfEachTerminal)
{
    for (const terminal_key& item : terminal_keys) {
        SCOPED_TRACE(std::string(item.terminal) + " " +
                     testing::PrintToString(std::string(item.bytes)));
        key_decoder decoder;
        // Between letters, so that a sequence that takes a byte too many or
        // too few shows as a lost or an extra letter.
        EXPECT_EQ(keys_of(decoder, std::string("x") + item.bytes + "y"),
                  (std::vector<int>{'x', item.key, 'y'}));
        // No timeout is used here: these sequences must be known by their own bytes, with nothing
        // left undecided after the 'y'.
        EXPECT_FALSE(key_awaits_more(decoder));
    }
}

// Joins the rows into one stream for one decoder, which brings out state that a sequence leaves
// behind and that the letter 'q' alone would not show, such as a modifier kept for the next
// sequence.
TEST(KeyDecoder, KeysRunTogetherDecodeAsTheyWouldOneByOne)
{
    // What one case leaves behind must not change the next one.
    std::string bytes;
    std::vector<int> expected;
    for (const key_case& item : key_cases()) {
        // A row that needs the timeout cannot stand in front of another: after "ab\x1b" the next
        // row's "abc" would make Esc and 'a' an Alt combination, and both the 27 and the 'a' would
        // be lost.
        if (item.wait_ends)
            continue;
        bytes += item.bytes;
        expected.insert(expected.end(), item.keys.begin(), item.keys.end());
    }
    key_decoder decoder;
    EXPECT_EQ(keys_of(decoder, bytes), expected);
    EXPECT_FALSE(key_awaits_more(decoder));
}

// The bytes of a character may come in separate reads, so the decoder must carry a half character
// from one call of keys_of to the next.
TEST(KeyDecoder, CharacterSplitBetweenReadsIsJoined)
{
    // "ж" (D0 B6) and "€" (E2 82 AC) with a wait for more keys in between.
    key_decoder decoder;
    EXPECT_EQ(keys_of(decoder, "\xD0"), std::vector<int>{});
    // Half a character starts no short wait, which is for Esc alone.
    EXPECT_FALSE(key_awaits_more(decoder));
    // D0 B6 is U+0436. In code page 866 the small letters from U+0430 on start at 0xA0, so this
    // one is 0xA0 + 6.
    EXPECT_EQ(keys_of(decoder, "\xB6"), std::vector<int>{0xA6});
    EXPECT_EQ(keys_of(decoder, "\xE2\x82"), std::vector<int>{});
    // The character is now whole, U+20AC, but has no byte in code page 866, so it makes no key.
    EXPECT_EQ(keys_of(decoder, "\xAC"), std::vector<int>{});
    EXPECT_EQ(keys_of(decoder, "x"), std::vector<int>{'x'});
}

TEST(KeyDecoder, OnlyALoneEscapeWaitsForAShortTime)
{
    // Once a sequence has begun it is waited for to its end, so the wait
    // running out in its middle makes no Esc key of it, and the byte that
    // comes at last still ends it.
    struct started_sequence {
        const char* bytes;
        // The same 'A' has a different meaning by what was begun: Up after "\x1b[" or "\x1bO",
        // Ctrl-Up once a 5 was given after "\x1bO", F1 after "\x1b[[".
        int key_with_a;  // what an 'A' after the wait completes
    };
    const started_sequence started[] = {
        {"\x1b[", key_up},
        {"\x1b[1", key_up},
        {"\x1b[1;", key_up},
        {"\x1bO", key_up},
        {"\x1bO5", key_ctrl | key_up},
        {"\x1b[[", key_f1},
    };
    for (const started_sequence& item : started) {
        SCOPED_TRACE(testing::PrintToString(std::string(item.bytes)));
        key_decoder decoder;
        EXPECT_EQ(keys_of(decoder, item.bytes), std::vector<int>{});
        EXPECT_FALSE(key_awaits_more(decoder));
        // Called although the decoder asks for no wait: it must neither make a key nor forget the
        // bytes so far.
        EXPECT_EQ(decode_key_timeout(decoder), no_key);
        // Had the timeout thrown the sequence away, 'A' would come out as the letter 65. The 'b'
        // shows that the sequence ends at the 'A'.
        EXPECT_EQ(keys_of(decoder, "Ab"), (std::vector<int>{item.key_with_a, 'b'}));
    }
}

}  // namespace
