// The console statements on the program's two streams, standard_input and
// standard_output. A statement is one or a few operations and an ending
// (end_line or finish_write after writes, skip_line after reads), followed
// by check_io.
//
// An operation never stops the program and returns no error. The first one
// that fails keeps its error number (console866/io_error.h); from then on
// every operation does nothing until the next check_io stops the program
// with that number.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console866/text.h"

namespace console {

// A stream of code page 866 text. A program only passes the two below.
struct text_stream;
extern text_stream standard_input;
extern text_stream standard_output;

// Write items: the item stands right-aligned in a field of `width`
// characters; an item longer than its field is written whole.
void write_text(text_stream& stream, text_view text, std::int16_t width = 0);
void write_char(text_stream& stream, std::uint8_t character, std::int16_t width = 0);
void write_integer(text_stream& stream, std::int32_t value, std::int16_t width = 0);

// A plain string literal holds the UTF-8 bytes of the source, not code page
// 866: it must be written as "..."_cp866 (console866/cp866.h).
template <std::size_t Size>
void write_text(text_stream&, const char (&)[Size], std::int16_t = 0)
{
    static_assert(Size == 0,
                  "write_text takes code page 866 texts: write the literal as \"...\"_cp866");
}

// Ends a write statement with CR LF, then makes the output visible where
// the stream is a terminal, a pipe or the screen.
void end_line(text_stream& stream);
// Ends a write statement without a line end, making the output visible as
// end_line does: a prompt stands before the answer typed after it.
void finish_write(text_stream& stream);

// Reads up to `maximum_length` bytes of the current line, stopping before a
// CR or Ctrl-Z, which stay for the next operation.
void read_line(text_stream& stream, short_text& text, std::uint8_t maximum_length);
// Skips bytes 0 to 32 (not Ctrl-Z), then reads a token of at most 32 bytes
// and gives its value: 0 for an empty token, 0 and error 106 for one that is
// no number.
std::int32_t read_integer(text_stream& stream);
// Ends a read statement: discards the rest of the line with its CR and the
// LF right after it; stops at Ctrl-Z and at the end of input. Alone, it waits
// for Enter.
void skip_line(text_stream& stream);

}  // namespace console
