// Reading statements over input that arrives in pieces.
//
// The input is taken apart into a script of read operations, the lengths of
// the pieces a fake driver hands out, and the bytes of the input itself. The
// script runs over the input in those pieces, then over the same bytes in
// pieces of 128 (the way a file is read). Both runs must give the same texts,
// values and errors, and both must agree with a model of the reading rules
// kept here, which works on the whole input at once.
//
// Layout: operation count n; n pairs (kind, parameter); piece count c; c piece
// lengths; the rest is the input.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "console/text_stream.h"
#include "fuzz/fuzz_input.h"

namespace {

using console::text_stream;

enum class operation_kind : std::uint8_t { read_line, read_integer, skip_line };

struct operation {
    operation_kind kind;
    std::uint8_t maximum_length;  // read_line: 1 to 255
};

struct outcome {
    std::vector<std::uint8_t> text;
    std::int32_t value = 0;
    std::uint16_t error = 0;

    friend bool operator==(const outcome&, const outcome&) = default;
};

// ---------------------------------------------------------------------------
// The fake driver: hands out the input piece by piece, nothing once it is
// used up.

struct delivery {
    const std::vector<std::uint8_t>* input = nullptr;
    const std::vector<std::uint8_t>* piece_lengths = nullptr;  // empty: pieces of 128
    std::size_t handed_out = 0;
    std::size_t next_piece = 0;
    std::size_t end_mark_at = SIZE_MAX;  // where the first byte 26 of the input is
};

delivery current;

std::uint16_t hand_out_piece(text_stream& stream)
{
    delivery& from = current;
    // A byte 26 is never consumed, so once it has been handed out nothing
    // may ask for more.
    fuzz::require(from.handed_out <= from.end_mark_at,
                  "the driver was asked for input past an end mark (26)");
    std::size_t piece = console::stream_buffer_size;
    if (!from.piece_lengths->empty()) {
        const auto& lengths = *from.piece_lengths;
        piece = 1 + lengths[from.next_piece++ % lengths.size()] % console::stream_buffer_size;
    }
    const std::size_t left = from.input->size() - from.handed_out;
    if (piece > left)
        piece = left;
    for (std::size_t index = 0; index < piece; ++index)
        stream.buffer[index] = (*from.input)[from.handed_out + index];
    from.handed_out += piece;
    stream.count = static_cast<std::uint16_t>(piece);
    return console::io_error::none;
}

std::uint16_t do_nothing(text_stream&) { return console::io_error::none; }

const console::stream_driver piece_driver = {hand_out_piece, nullptr, do_nothing};

std::vector<outcome> run_on_stream(const std::vector<operation>& script,
                                   const std::vector<std::uint8_t>& input,
                                   const std::vector<std::uint8_t>& piece_lengths)
{
    current = {};
    current.input = &input;
    current.piece_lengths = &piece_lengths;
    for (std::size_t index = 0; index < input.size(); ++index)
        if (input[index] == console::end_of_input_mark) {
            current.end_mark_at = index;
            break;
        }
    console::pending_io_error = console::io_error::none;
    text_stream stream;
    console::open_stream(stream, console::stream_direction::input, piece_driver, -1);

    std::vector<outcome> outcomes;
    for (const operation& step : script) {
        outcome made;
        switch (step.kind) {
        case operation_kind::read_line: {
            console::short_text text;
            text.length = 77;  // whatever was there before must not show
            console::read_line(stream, text, step.maximum_length);
            made.text.assign(text.bytes.begin(), text.bytes.begin() + text.length);
            break;
        }
        case operation_kind::read_integer:
            made.value = console::read_integer(stream);
            break;
        case operation_kind::skip_line:
            console::skip_line(stream);
            break;
        }
        made.error = console::pending_io_error;
        outcomes.push_back(made);
    }
    console::close_stream(stream);
    console::pending_io_error = console::io_error::none;
    return outcomes;
}

// ---------------------------------------------------------------------------
// The model: the reading rules applied to the whole input.

constexpr std::uint8_t cr = 13;
constexpr std::uint8_t lf = 10;
constexpr std::uint8_t end_mark = 26;

int digit_of(std::uint8_t byte, bool hexadecimal)
{
    if (byte >= '0' && byte <= '9')
        return byte - '0';
    if (!hexadecimal)
        return -1;
    if (byte >= 'a' && byte <= 'f')
        return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F')
        return byte - 'A' + 10;
    return -1;
}

// The value of a token, or nothing when it is no number.
std::optional<std::int32_t> model_number(const std::vector<std::uint8_t>& token)
{
    std::size_t at = 0;
    bool minus = false;
    if (at < token.size() && (token[at] == '+' || token[at] == '-'))
        minus = token[at++] == '-';
    const bool hexadecimal = at < token.size() && token[at] == '$';
    if (hexadecimal)
        ++at;
    if (at == token.size())
        return std::nullopt;

    // Leading zeros don't count; beyond 8 hexadecimal or 10 decimal digits
    // that do, the value is out of range anyway.
    std::int64_t magnitude = 0;
    int significant = 0;
    bool too_long = false;
    for (; at < token.size(); ++at) {
        const int digit = digit_of(token[at], hexadecimal);
        if (digit < 0)
            return std::nullopt;
        if (significant == 0 && digit == 0)
            continue;
        if (++significant > (hexadecimal ? 8 : 10))
            too_long = true;
        else
            magnitude = magnitude * (hexadecimal ? 16 : 10) + digit;
    }
    if (too_long)
        return std::nullopt;

    if (hexadecimal) {
        // Two's complement: $80000000 to $FFFFFFFF are the negative numbers.
        std::int64_t value = magnitude >= 0x80000000LL ? magnitude - 0x100000000LL : magnitude;
        if (minus)
            value = -value;
        if (value == 0x80000000LL)
            value = -0x80000000LL;  // -$80000000
        return static_cast<std::int32_t>(value);
    }
    const std::int64_t value = minus ? -magnitude : magnitude;
    if (value < -2147483648LL || value > 2147483647LL)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::vector<outcome> run_on_model(const std::vector<operation>& script,
                                  const std::vector<std::uint8_t>& input)
{
    std::size_t at = 0;
    std::uint16_t error = 0;
    const std::size_t end = input.size();
    std::vector<outcome> outcomes;
    for (const operation& step : script) {
        outcome made;
        if (error == 0) {
            switch (step.kind) {
            case operation_kind::read_line:
                while (made.text.size() < step.maximum_length && at < end && input[at] != cr &&
                       input[at] != end_mark)
                    made.text.push_back(input[at++]);
                break;
            case operation_kind::read_integer: {
                while (at < end && input[at] <= 32 && input[at] != end_mark)
                    ++at;
                std::vector<std::uint8_t> token;
                while (at < end && token.size() < 32 && input[at] > 32)
                    token.push_back(input[at++]);
                if (!token.empty()) {
                    if (const auto value = model_number(token))
                        made.value = *value;
                    else
                        error = 106;
                }
                break;
            }
            case operation_kind::skip_line:
                while (at < end && input[at] != end_mark) {
                    if (input[at++] == cr) {
                        if (at < end && input[at] == lf)
                            ++at;
                        break;
                    }
                }
                break;
            }
        }
        made.error = error;
        outcomes.push_back(made);
    }
    return outcomes;
}

const char* kind_name(operation_kind kind)
{
    switch (kind) {
    case operation_kind::read_line:
        return "read_line";
    case operation_kind::read_integer:
        return "read_integer";
    case operation_kind::skip_line:
        return "skip_line";
    }
    return "?";
}

void compare(const std::vector<operation>& script, const std::vector<std::uint8_t>& input,
             const std::vector<outcome>& left, const std::vector<outcome>& right, const char* what)
{
    for (std::size_t index = 0; index < script.size(); ++index) {
        if (left[index] == right[index])
            continue;
        fuzz::print_bytes("input", input);
        std::fprintf(stderr, "operation %zu (%s, maximum %u):\n", index,
                     kind_name(script[index].kind), script[index].maximum_length);
        fuzz::print_bytes("  first text", left[index].text);
        fuzz::print_bytes("  second text", right[index].text);
        std::fprintf(stderr, "  values %d and %d, errors %u and %u\n", left[index].value,
                     right[index].value, left[index].error, right[index].error);
        fuzz::broken(what);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::input_reader reader(data, size);
    std::vector<operation> script(reader.byte());
    for (operation& step : script) {
        const std::uint8_t kind = reader.byte();
        const std::uint8_t parameter = reader.byte();
        step.kind = static_cast<operation_kind>(kind % 3);
        step.maximum_length = static_cast<std::uint8_t>(1 + parameter % 255);
    }
    const std::vector<std::uint8_t> piece_lengths = reader.bytes(reader.byte());
    const std::vector<std::uint8_t> input = reader.rest();

    const std::vector<outcome> in_pieces = run_on_stream(script, input, piece_lengths);
    const std::vector<outcome> as_file = run_on_stream(script, input, {});
    const std::vector<outcome> model = run_on_model(script, input);

    compare(script, input, in_pieces, as_file,
            "reading in pieces differs from reading in pieces of 128 (first: pieces)");
    compare(script, input, as_file, model,
            "reading differs from the reading rules (first: stream, second: model)");
    return 0;
}
