// The key decoder: bytes as a terminal sends them for keys, fed one at a
// time, and the key codes they make.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/key_decoder.h"

namespace {

using console::ctrl_break_key;
using console::key_decoder;
using console::no_key;

struct key_case {
    const char* name;
    std::string bytes;
    bool wait_ends;  // after the bytes nothing more comes within the wait
    std::vector<int> keys;
};

// Feeds the bytes one by one and collects every key they complete.
std::vector<int> keys_of(key_decoder& decoder, const std::string& bytes)
{
    std::vector<int> keys;
    for (char byte : bytes) {
        const int key = console::decode_key_byte(decoder, static_cast<std::uint8_t>(byte));
        EXPECT_TRUE(key == no_key || (key >= 0 && key <= ctrl_break_key)) << key;
        if (key != no_key)
            keys.push_back(key);
    }
    return keys;
}

const std::vector<key_case>& key_cases()
{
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
        {"cursor up", "a\x1b[Ab", false, {'a', 'b'}},
        {"f5", "a\x1b[15~b", false, {'a', 'b'}},
        {"f11", "\x1b[11~", false, {}},
        {"ctrl-right with parameters", "a\x1b[1;5Cb", false, {'a', 'b'}},
        {"single shift f1", "a\x1bOPb", false, {'a', 'b'}},
        {"linux console f1", "a\x1b[[Ab", false, {'a', 'b'}},
        {"single shift cut short by a sequence", "\x1bO\x1b[Ab", false, {'b'}},
        {"single shift cut short by enter", "\x1bO\r", false, {13}},
        {"ctrl-break inside a sequence", "\x1b[1\x1c", false, {ctrl_break_key}},
        {"ctrl-break right after escape", "\x1b\x1c", false, {ctrl_break_key}},
        {"ctrl-break inside a character, then a whole one",
         "\xd0\x1cЯ",
         false,
         {ctrl_break_key, 0x9F}},
        {"the glyph of 127 is its code", "a⌂b", false, {'a', 0x7F, 'b'}},
        {"alt and a letter", "a\x1bxb", false, {'a', 'b'}},
        {"alt and a cyrillic letter", "a\x1bжb", false, {'a', 'b'}},
        {"escape key alone", "\x1b", true, {27}},
        {"escape key twice", "\x1b\x1b", true, {27, 27}},
        {"escape then a sequence", "\x1b\x1b[A", false, {27}},
        {"letters then escape", "ab\x1b", true, {'a', 'b', 27}},
    };
    return cases;
}

TEST(KeyDecoder, BytesFedOneAtATimeMakeTheirKeys)
{
    for (const key_case& item : key_cases()) {
        SCOPED_TRACE(item.name);
        key_decoder decoder;
        std::vector<int> keys = keys_of(decoder, item.bytes);
        EXPECT_EQ(console::key_awaits_more(decoder), item.wait_ends);
        const int after_wait = console::decode_key_timeout(decoder);
        if (item.wait_ends) {
            EXPECT_NE(after_wait, no_key);
            keys.push_back(after_wait);
        } else {
            EXPECT_EQ(after_wait, no_key);
        }
        EXPECT_EQ(keys, item.keys);
        // Whatever came before, the decoder is back at the start.
        EXPECT_FALSE(console::key_awaits_more(decoder));
        EXPECT_EQ(keys_of(decoder, "q"), std::vector<int>{'q'});
    }
}

TEST(KeyDecoder, KeysRunTogetherDecodeAsTheyWouldOneByOne)
{
    // What one case leaves behind must not change the next one.
    std::string bytes;
    std::vector<int> expected;
    for (const key_case& item : key_cases()) {
        if (item.wait_ends)
            continue;
        bytes += item.bytes;
        expected.insert(expected.end(), item.keys.begin(), item.keys.end());
    }
    key_decoder decoder;
    EXPECT_EQ(keys_of(decoder, bytes), expected);
    EXPECT_FALSE(console::key_awaits_more(decoder));
}

TEST(KeyDecoder, CharacterSplitBetweenReadsIsJoined)
{
    // "ж" (D0 B6) and "€" (E2 82 AC) with a wait for more keys in between.
    key_decoder decoder;
    EXPECT_EQ(keys_of(decoder, "\xD0"), std::vector<int>{});
    EXPECT_FALSE(console::key_awaits_more(decoder));
    EXPECT_EQ(keys_of(decoder, "\xB6"), std::vector<int>{0xA6});
    EXPECT_EQ(keys_of(decoder, "\xE2\x82"), std::vector<int>{});
    EXPECT_EQ(keys_of(decoder, "\xAC"), std::vector<int>{});
    EXPECT_EQ(keys_of(decoder, "x"), std::vector<int>{'x'});
}

TEST(KeyDecoder, OnlyALoneEscapeWaitsForAShortTime)
{
    // Once a sequence has begun it is waited for to its end, so the wait
    // running out in its middle makes no Esc key of it.
    const char* const started[] = {"\x1b[", "\x1b[1", "\x1b[1;", "\x1bO", "\x1b[["};
    for (const char* bytes : started) {
        SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
        key_decoder decoder;
        EXPECT_EQ(keys_of(decoder, bytes), std::vector<int>{});
        EXPECT_FALSE(console::key_awaits_more(decoder));
        EXPECT_EQ(console::decode_key_timeout(decoder), no_key);
        EXPECT_EQ(keys_of(decoder, "Ab"), std::vector<int>{'b'});
    }
}

}  // namespace
