// The terminal bridge's conversions between code page 866 and UTF-8.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/terminal_codec.h"

namespace {

using console::utf8_decoder;

// Runs the encoder over a whole string and returns just the bytes it reported as made. The size
// limit is checked on every call, so each output test also tests terminal_bytes_per_byte.
std::string encode(const std::string& bytes)
{
    // The spare byte keeps the vector non-empty when bytes is empty.
    std::vector<std::uint8_t> out(bytes.size() * console::terminal_bytes_per_byte + 1);
    const std::size_t made = console::encode_for_terminal(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out.data());
    EXPECT_LE(made, bytes.size() * console::terminal_bytes_per_byte);
    return {out.begin(), out.begin() + static_cast<std::ptrdiff_t>(made)};
}

// The caller owns the decoder, which carries an unfinished sequence from one call to the next. The
// result can therefore be empty although typed is not.
std::string decode(utf8_decoder& decoder, const std::string& typed)
{
    std::vector<std::uint8_t> out(typed.size() * console::input_bytes_per_byte + 1);
    const std::size_t made = console::decode_terminal_input(
        decoder, reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size(), out.data());
    // The limit holds for each call alone, so output owed to bytes kept from an earlier call
    // counts against this one.
    EXPECT_LE(made, typed.size() * console::input_bytes_per_byte);
    return {out.begin(), out.begin() + static_cast<std::ptrdiff_t>(made)};
}

// Starts with a fresh decoder and never finishes it, so a sequence cut off at the very end of
// typed would leave no mark in the result.
std::string decode(const std::string& typed)
{
    utf8_decoder decoder;
    return decode(decoder, typed);
}

std::string finish(utf8_decoder& decoder)
{
    std::uint8_t out[2] = {};
    const std::size_t made = console::finish_terminal_input(decoder, out);
    return {out, out + made};
}

// Built by count and character, so that 0 gives a string of one NUL byte and not an empty one.
std::string byte(unsigned value) { return std::string(1, static_cast<char>(value)); }

// Takes unsigned char because a plain char may be signed: 0x80 would then be negative and pass for
// a value below 32.
bool is_hidden_control(unsigned char value)
{
    const bool keeps_effect = value == 7 || value == 8 || value == 9 || value == 10 || value == 13;
    return (value < 32 && !keeps_effect) || value == 127;
}

// ---------------------------------------------------------------------------
// Output

TEST(EncodeForTerminal, AsciiAndTheControlsWithAnEffectPassUnchanged)
{
    std::string bytes = "\a\b\t\n\r";
    // Stops at 126, since 127 is shown as a glyph.
    for (unsigned value = 32; value < 127; ++value)
        bytes += byte(value);
    EXPECT_EQ(encode(bytes), bytes);
}

TEST(EncodeForTerminal, OtherBytesBecomeTheirPcGlyphs)
{
    struct glyph_case {
        unsigned byte;
        std::string utf8;
    };
    // The letters are taken at the edges of their runs: 0x80 to 0xAF, then 0xE0 onward, with the
    // graphics starting at 0xB0 between them. 0xFF is a no-break space, spelled in hex because it
    // can't be seen.
    const glyph_case cases[] = {
        {27, "←"},   {1, "☺"},    {26, "→"},   {127, "⌂"},  {0, " "},    {0x80, "А"},
        {0x9F, "Я"}, {0xAF, "п"}, {0xB0, "░"}, {0xE0, "р"}, {0xF1, "ё"}, {0xFF, "\xC2\xA0"},
    };
    for (const glyph_case& item : cases) {
        SCOPED_TRACE(item.byte);
        EXPECT_EQ(encode(byte(item.byte)), item.utf8);
    }
}

TEST(EncodeForTerminal, EscapeSequenceIsShownNotObeyed)
{
    EXPECT_EQ(encode("A\x1B[2J\x9F"), "A←[2JЯ");
}

TEST(EncodeForTerminal, NoByteBecomesAControlWithoutItsOwnEffect)
{
    for (unsigned value = 0; value < 256; ++value) {
        SCOPED_TRACE(value);
        const std::string shown = encode(byte(value));
        // Without this, a byte that produced nothing would pass the loop below unchecked.
        EXPECT_FALSE(shown.empty());
        for (const char out : shown)
            EXPECT_FALSE(is_hidden_control(static_cast<unsigned char>(out)));
    }
}

// ---------------------------------------------------------------------------
// Input

TEST(DecodeTerminalInput, Utf8BecomesCp866AndLineFeedBecomesALineEnd)
{
    EXPECT_EQ(decode("май\n"), "\xAC\xA0\xA9\r\n");
    EXPECT_EQ(decode("ЁёЯ"), "\xF0\xF1\x9F");
    EXPECT_EQ(decode("a\n\nb"), "a\r\n\r\nb");
    EXPECT_EQ(decode("\r"), "\r");
}

TEST(DecodeTerminalInput, CharacterWithoutCp866CodeBecomesQuestionMark)
{
    EXPECT_EQ(decode("5€!"), "5?!");
    // Four bytes make one character, hence one mark, not four.
    EXPECT_EQ(decode("\xF0\x9F\x98\x80x"), "?x");
}

TEST(DecodeTerminalInput, MalformedUtf8BecomesQuestionMarks)
{
    const std::string malformed[] = {
        "\x80",              // a continuation with no lead
        "\xBF\xBF",          // two of them
        "\xC0\x80",          // overlong NUL
        "\xE0\x80\x80",      // overlong in three bytes
        "\xED\xA0\x80",      // a surrogate
        "\xF8\x88\x80\x80",  // no lead byte of UTF-8
        "\xFF",
    };
    for (const std::string& bytes : malformed) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        const std::string decoded = decode(bytes + "A");
        // Then the A that follows comes through.
        ASSERT_GE(decoded.size(), 2u);
        // The number of marks is left open; only their presence and the surviving A are required.
        EXPECT_EQ(decoded.back(), 'A');
        EXPECT_EQ(decoded.substr(0, decoded.size() - 1), std::string(decoded.size() - 1, '?'));
    }
}

TEST(DecodeTerminalInput, SequenceCutShortLosesOnlyItself)
{
    // The literal is split because A is a hex digit and would otherwise be read as part of the
    // escape.
    EXPECT_EQ(decode("\xD0"
                     "A"),
              "?A");
    EXPECT_EQ(decode("\xE2\x84"
                     "\n"),
              "?\r\n");
    // The second 0xD0 ends the broken sequence and also starts a new one: D0 BC is м, 0xAC.
    EXPECT_EQ(decode("\xD0\xD0\xBC"), "?\xAC");
}

TEST(DecodeTerminalInput, SequenceSplitBetweenCallsIsJoined)
{
    utf8_decoder decoder;
    EXPECT_EQ(decode(decoder, "a\xD0"), "a");
    EXPECT_EQ(decode(decoder, "\xBC"), "\xAC");
    // № is three bytes: split after the first and after the second.
    EXPECT_EQ(decode(decoder, "\xE2"), "");
    EXPECT_EQ(decode(decoder, "\x84"), "");
    EXPECT_EQ(decode(decoder, "\x96\n"), "\xFC\r\n");
}

TEST(DecodeTerminalInput, FinishTurnsAnUnfinishedSequenceIntoQuestionMark)
{
    utf8_decoder decoder;
    EXPECT_EQ(finish(decoder), "");
    EXPECT_EQ(decode(decoder, "x\xE2\x84"), "x");
    EXPECT_EQ(finish(decoder), "?");
    // Nothing of it is left for what comes next.
    EXPECT_EQ(finish(decoder), "");
    // 0x96 would have completed №, so a question mark here proves that the two earlier bytes were
    // dropped.
    EXPECT_EQ(decode(decoder, "\x96"), "?");
}

TEST(DecodeTerminalInput, GlyphsOfControlCodesTypedBecomeQuestionMarks)
{
    struct typed_case {
        const char* name;
        std::string typed;
        std::string made;
    };
    const typed_case cases[] = {
        {"the glyph of Ctrl-Z ends nothing", "Вася→Петя\n",
         "\x82\xA0\xE1\xEF?\x8F\xA5\xE2\xEF\r\n"},
        {"the glyph of CR ends no line", "a♪b", "a?b"},
        {"the glyph of LF", "a◙b", "a?b"},
        {"the glyph of BEL", "•", "?"},
        {"the glyph of Esc", "←[2J", "?[2J"},
        {"the glyph of 127", "⌂", "?"},
        {"the first and the last glyph", "☺▼", "??"},
        // Control codes typed as themselves are what the terminal sends for
        // keys; they pass as they are.
        {"control codes themselves", "\x1a\x1b\x07\x7f", "\x1a\x1b\x07\x7f"},
    };
    for (const typed_case& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(decode(item.typed), item.made);
    }
}

TEST(TerminalCodec, EveryByteShownComesBackWhenTypedButTheControlCodes)
{
    // 0 shows as a blank; LF and CR are the line end, typed as LF; the glyph
    // of any other control code, and of 127, comes back as '?'.
    for (unsigned value = 1; value < 256; ++value) {
        // LF comes back as two bytes, CR LF, and CR comes back as itself, so neither fits the rule
        // below.
        if (value == 10 || value == 13)
            continue;
        SCOPED_TRACE(value);
        const bool control = value < 32 || value == 127;
        const bool shown_as_itself = value == 7 || value == 8 || value == 9;
        // For example, 27 is shown as ← and returns as '?', while 9 stays a tab and 0x80 returns
        // through А as 0x80.
        const std::string expected = control && !shown_as_itself ? "?" : byte(value);
        EXPECT_EQ(decode(encode(byte(value))), expected);
    }
}

}  // namespace
