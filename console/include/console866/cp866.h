// Code page 866: the table from its bytes to Unicode, the way back, UTF-8
// decoding, and the `_cp866` literal that turns the UTF-8 texts of the
// programs' sources into code page 866 bytes at compile time.
#pragma once

// The literal is checked while it is compiled (consteval), which C++20 brought.
#if __cplusplus < 202002L
#error "console866 needs C++20: compile with -std=c++20 (CMake: the target asks for cxx_std_20)"
#endif

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "console866/text.h"

namespace console {

// What the PC's display shows for every byte: the PC glyphs for the control
// codes 1 to 31 and 127, ASCII, then the Cyrillic letters and box-drawing
// characters of code page 866. Byte 0 shows as a blank.
// Sixteen codes a row.
// clang-format off
inline constexpr std::array<char32_t, 256> cp866_glyphs = {
    // 0x00 - 0x1F: the PC's glyphs for the control codes
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    // 0x20 - 0x7F: ASCII, with the house glyph for 127
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    // 0x80 - 0xAF: А to Я, а to п
    U'А', U'Б', U'В', U'Г', U'Д', U'Е', U'Ж', U'З', U'И', U'Й', U'К', U'Л', U'М', U'Н', U'О', U'П',
    U'Р', U'С', U'Т', U'У', U'Ф', U'Х', U'Ц', U'Ч', U'Ш', U'Щ', U'Ъ', U'Ы', U'Ь', U'Э', U'Ю', U'Я',
    U'а', U'б', U'в', U'г', U'д', U'е', U'ж', U'з', U'и', U'й', U'к', U'л', U'м', U'н', U'о', U'п',
    // 0xB0 - 0xDF: shades and box drawing
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    // 0xE0 - 0xFF: р to я, then Ё ё Є є Ї ї Ў ў and signs
    U'р', U'с', U'т', U'у', U'ф', U'х', U'ц', U'ч', U'ш', U'щ', U'ъ', U'ы', U'ь', U'э', U'ю', U'я',
    U'Ё', U'ё', U'Є', U'є', U'Ї', U'ї', U'Ў', U'ў', U'°', U'∙', U'·', U'√', U'№', U'¤', U'■', U'\u00A0',
};
// clang-format on

namespace detail {

struct glyph_entry {
    char32_t code_point;
    std::uint8_t byte;
};

// How many bytes have a glyph outside ASCII.
consteval std::size_t count_non_ascii_glyphs()
{
    std::size_t count = 0;
    for (unsigned byte = 1; byte < cp866_glyphs.size(); ++byte)
        if (cp866_glyphs[byte] >= 0x80)
            ++count;
    return count;
}

// Every byte whose glyph lies outside ASCII, sorted by code point, so that
// the way back is a binary search.
consteval std::array<glyph_entry, count_non_ascii_glyphs()> make_reverse_table()
{
    std::array<glyph_entry, count_non_ascii_glyphs()> table{};
    std::size_t count = 0;
    for (unsigned byte = 1; byte < cp866_glyphs.size(); ++byte)
        if (cp866_glyphs[byte] >= 0x80)
            table[count++] = {cp866_glyphs[byte], static_cast<std::uint8_t>(byte)};
    std::sort(table.begin(), table.end(),
              [](glyph_entry a, glyph_entry b) { return a.code_point < b.code_point; });
    return table;
}

inline constexpr auto reverse_table = make_reverse_table();

}  // namespace detail

// The code page 866 byte for a Unicode character, or -1 when it has none.
// ASCII (control codes included) is itself; the PC glyphs of the control
// codes lead back to their codes.
constexpr int cp866_from_unicode(char32_t code_point)
{
    if (code_point < 0x80)
        return static_cast<int>(code_point);
    const auto& table = detail::reverse_table;
    const auto* found = std::lower_bound(
        table.begin(), table.end(), code_point,
        [](detail::glyph_entry entry, char32_t wanted) { return entry.code_point < wanted; });
    if (found == table.end() || found->code_point != code_point)
        return -1;
    return found->byte;
}

// Decodes UTF-8 one byte at a time; a character may arrive split between
// reads.
struct utf8_decoder {
    char32_t code_point = 0;
    char32_t smallest = 0;  // the least code point this sequence may carry
    std::uint8_t bytes_missing = 0;
};

enum class utf8_step : std::uint8_t {
    pending,    // inside a character
    character,  // a character is complete: the decoder's code_point
    malformed,  // the byte, or the sequence it ends, is no character
    cut_short,  // the byte cut a sequence short; it must be fed again
};

// Feeds one byte. Overlong forms and surrogates are malformed.
constexpr utf8_step feed_utf8(utf8_decoder& decoder, std::uint8_t byte)
{
    if (decoder.bytes_missing > 0) {
        if ((byte & 0xC0) != 0x80) {
            decoder.bytes_missing = 0;
            return utf8_step::cut_short;
        }
        decoder.code_point = (decoder.code_point << 6) | (byte & 0x3Fu);
        if (--decoder.bytes_missing > 0)
            return utf8_step::pending;
        const bool surrogate = decoder.code_point >= 0xD800 && decoder.code_point <= 0xDFFF;
        return decoder.code_point >= decoder.smallest && !surrogate ? utf8_step::character
                                                                    : utf8_step::malformed;
    }
    if (byte < 0x80) {
        decoder.code_point = byte;
        return utf8_step::character;
    }
    if (byte >= 0xC2 && byte <= 0xDF)
        decoder = {static_cast<char32_t>(byte & 0x1F), 0x80, 1};
    else if (byte >= 0xE0 && byte <= 0xEF)
        decoder = {static_cast<char32_t>(byte & 0x0F), 0x800, 2};
    else if (byte >= 0xF0 && byte <= 0xF4)
        decoder = {static_cast<char32_t>(byte & 0x07), 0x10000, 3};
    else
        return utf8_step::malformed;
    return utf8_step::pending;
}

static_assert(
    [] {
        for (unsigned byte = 1; byte < cp866_glyphs.size(); ++byte)
            if (cp866_from_unicode(cp866_glyphs[byte]) != static_cast<int>(byte))
                return false;
        return true;
    }(),
    "every byte but 0 has a glyph of its own that leads back to it");
static_assert(cp866_from_unicode(U'ё') == 0xF1 && cp866_from_unicode(U'Я') == 0x9F);
static_assert(cp866_from_unicode(U'€') == -1);

// ---------------------------------------------------------------------------
// The `_cp866` literal: "Введи любой месяц года?"_cp866 is a text_view of the
// code page 866 bytes of that text, made at compile time.

namespace detail {

template <std::size_t Size>
struct utf8_literal {
    std::array<char, Size> bytes{};

    consteval utf8_literal(const char (&source)[Size]) { std::copy_n(source, Size, bytes.begin()); }
};

// What a literal's text is: its characters counted, and whether it is valid
// UTF-8 and has every character in code page 866.
struct literal_facts {
    std::size_t characters = 0;
    bool valid_utf8 = true;
    bool in_code_page = true;
};

// Decodes the literal, handing each character to `take`, and tells what it
// found. A byte that is no UTF-8 counts as no character.
template <utf8_literal Source, typename Take>
constexpr literal_facts decode_literal(Take take)
{
    literal_facts facts;
    utf8_decoder decoder;
    for (std::size_t at = 0; at + 1 < Source.bytes.size(); ++at) {  // not the terminating NUL
        const utf8_step step = feed_utf8(decoder, static_cast<std::uint8_t>(Source.bytes[at]));
        if (step == utf8_step::character) {
            facts.in_code_page = facts.in_code_page && cp866_from_unicode(decoder.code_point) >= 0;
            take(facts.characters++, decoder.code_point);
        } else if (step != utf8_step::pending) {
            facts.valid_utf8 = false;
        }
    }
    if (decoder.bytes_missing > 0)
        facts.valid_utf8 = false;
    return facts;
}

template <utf8_literal Source>
inline constexpr literal_facts facts_of = decode_literal<Source>([](std::size_t, char32_t) {});

template <std::size_t Length>
struct cp866_bytes {
    std::array<std::uint8_t, Length == 0 ? 1 : Length> bytes{};
};

// The code page 866 bytes of a literal that facts_of found valid.
template <utf8_literal Source>
constexpr auto convert_to_cp866()
{
    cp866_bytes<facts_of<Source>.characters> result{};
    decode_literal<Source>([&result](std::size_t index, char32_t code_point) {
        const int byte = cp866_from_unicode(code_point);
        result.bytes[index] = static_cast<std::uint8_t>(byte < 0 ? '?' : byte);
    });
    return result;
}

template <utf8_literal Source>
inline constexpr auto cp866_storage = convert_to_cp866<Source>();

}  // namespace detail

// A text that is no valid UTF-8, or holds a character code page 866 lacks
// (such as a Latin letter with an accent or the euro sign), does not compile,
// and the message says why.
template <detail::utf8_literal Source>
consteval text_view operator""_cp866()
{
    static_assert(detail::facts_of<Source>.valid_utf8,
                  "a _cp866 text must be valid UTF-8: the source file holds another encoding");
    static_assert(detail::facts_of<Source>.in_code_page,
                  "a _cp866 text holds a character that code page 866 does not have");
    return {detail::cp866_storage<Source>.bytes.data(),
            static_cast<std::uint16_t>(detail::facts_of<Source>.characters)};
}

static_assert("ё"_cp866.length == 1 && "ё"_cp866.bytes[0] == 0xF1);
static_assert(text_equals("Привет,"_cp866, "Привет,"_cp866) && "Привет,"_cp866.length == 7);
static_assert(""_cp866.length == 0);

}  // namespace console
