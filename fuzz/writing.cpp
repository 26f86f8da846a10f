// Write statements and the way their bytes are handed on.
//
// The input is a sequence of statements, each a few items (text, character,
// integer, each in a field of some width) ended by end_line or finish_write.
// They run on a stream whose driver can flush (a device) and on one whose
// driver can't (a disk file); both drivers record every hand-over. The joined
// hand-overs must be what a model of the write rules gives, and the pieces
// must have the sizes the 128-byte buffer allows.
//
// Layout, per statement: a header (item count in bits 0-2, bit 3 set: ended
// by finish_write), then per item a kind, a width of 16 bits and the item's
// value (text: a length and that many bytes; character: a byte; integer: 32
// bits).
#include <cstdint>
#include <cstdio>
#include <vector>

#include "console/text_stream.h"
#include "fuzz/fuzz_input.h"

namespace {

using console::text_stream;
using byte_string = std::vector<std::uint8_t>;

constexpr std::size_t buffer_size = console::stream_buffer_size;
// Wide fields make many blanks; beyond this much output no statement is added.
constexpr std::size_t output_budget = 1 << 16;

enum class item_kind : std::uint8_t { text, character, integer };

struct item {
    item_kind kind;
    std::int16_t width;
    byte_string text;  // text: its bytes; character: the one byte
    std::int32_t value;
};

struct statement {
    std::vector<item> items;
    bool ends_line;  // end_line, else finish_write
};

// ---------------------------------------------------------------------------
// The model.

byte_string decimal(std::int32_t value)
{
    std::int64_t magnitude = value;
    byte_string digits;
    if (magnitude < 0)
        magnitude = -magnitude;
    do {
        digits.insert(digits.begin(), static_cast<std::uint8_t>('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude > 0);
    if (value < 0)
        digits.insert(digits.begin(), '-');
    return digits;
}

byte_string model_bytes(const statement& written)
{
    byte_string bytes;
    for (const item& part : written.items) {
        const byte_string shown = part.kind == item_kind::integer ? decimal(part.value) : part.text;
        for (long blanks = part.width - static_cast<long>(shown.size()); blanks > 0; --blanks)
            bytes.push_back(' ');
        bytes.insert(bytes.end(), shown.begin(), shown.end());
    }
    if (written.ends_line) {
        bytes.push_back(13);
        bytes.push_back(10);
    }
    return bytes;
}

// ---------------------------------------------------------------------------
// The recording drivers.

struct hand_over {
    byte_string bytes;
    std::size_t statement;  // which statement was running
    bool by_flush;
    bool by_close;
};

struct recording {
    std::vector<hand_over> hand_overs;
    std::size_t statement = 0;
    bool closing = false;
};

recording device_log;
recording disk_log;

void record(recording& log, text_stream& stream, bool by_flush)
{
    fuzz::require(stream.count <= buffer_size, "a hand-over is longer than the buffer");
    hand_over made{byte_string(stream.buffer, stream.buffer + stream.count), log.statement,
                   by_flush, log.closing};
    log.hand_overs.push_back(made);
    stream.count = 0;
}

std::uint16_t device_transfer(text_stream& stream)
{
    record(device_log, stream, false);
    return console::io_error::none;
}

std::uint16_t device_flush(text_stream& stream)
{
    record(device_log, stream, true);
    return console::io_error::none;
}

std::uint16_t disk_transfer(text_stream& stream)
{
    record(disk_log, stream, false);
    return console::io_error::none;
}

std::uint16_t close_nothing(text_stream&) { return console::io_error::none; }

const console::stream_driver device_driver = {device_transfer, device_flush, close_nothing};
const console::stream_driver disk_driver = {disk_transfer, nullptr, close_nothing};

void run(const std::vector<statement>& statements, recording& log,
         const console::stream_driver& driver)
{
    log = {};
    console::pending_io_error = console::io_error::none;
    text_stream stream;
    console::open_stream(stream, console::stream_direction::output, driver, -1);
    for (const statement& written : statements) {
        for (const item& part : written.items) {
            switch (part.kind) {
            case item_kind::text:
                console::write_text(
                    stream, {part.text.data(), static_cast<std::uint16_t>(part.text.size())},
                    part.width);
                break;
            case item_kind::character:
                console::write_char(stream, part.text[0], part.width);
                break;
            case item_kind::integer:
                console::write_integer(stream, part.value, part.width);
                break;
            }
        }
        if (written.ends_line)
            console::end_line(stream);
        else
            console::finish_write(stream);
        fuzz::require(console::pending_io_error == console::io_error::none,
                      "a write statement raised an error on a driver that never fails");
        ++log.statement;
    }
    log.closing = true;
    fuzz::require(console::close_stream(stream) == console::io_error::none,
                  "closing raised an error on a driver that never fails");
    console::pending_io_error = console::io_error::none;
}

byte_string joined(const std::vector<hand_over>& hand_overs)
{
    byte_string bytes;
    for (const hand_over& piece : hand_overs)
        bytes.insert(bytes.end(), piece.bytes.begin(), piece.bytes.end());
    return bytes;
}

void show_difference(const byte_string& expected, const byte_string& made, const char* what)
{
    fuzz::print_bytes("expected", expected);
    fuzz::print_bytes("handed on", made);
    fuzz::broken(what);
}

// With a flush every statement is handed on by itself: ceil(k/128) pieces,
// all but the last full. A flush that finds the buffer empty (the statement's
// bytes filled whole pieces, or there were none) may hand on nothing.
void check_device(const std::vector<byte_string>& expected)
{
    const std::vector<hand_over>& log = device_log.hand_overs;
    std::size_t next = 0;
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const byte_string& bytes = expected[index];
        std::vector<hand_over> pieces;
        while (next < log.size() && log[next].statement == index)
            pieces.push_back(log[next++]);
        if (!pieces.empty() && pieces.back().bytes.empty()) {
            fuzz::require(pieces.back().by_flush && bytes.size() % buffer_size == 0,
                          "an empty hand-over other than a flush after whole pieces");
            pieces.pop_back();
        }
        if (joined(pieces) != bytes)
            show_difference(bytes, joined(pieces),
                            "a statement on a device is not handed on as the write rules give");
        fuzz::require(pieces.size() == (bytes.size() + buffer_size - 1) / buffer_size,
                      "a statement on a device is handed on in more pieces than it needs");
        for (std::size_t piece = 0; piece + 1 < pieces.size(); ++piece)
            fuzz::require(pieces[piece].bytes.size() == buffer_size,
                          "a piece of a statement on a device before its last is not full");
        for (const hand_over& piece : pieces)
            fuzz::require(!piece.bytes.empty(), "an empty hand-over amid a statement");
    }
    // Closing finds nothing left: every statement was flushed.
    for (; next < log.size(); ++next)
        fuzz::require(log[next].by_close && log[next].bytes.empty(),
                      "bytes were left after the statements on a device");
}

// Without a flush only full buffers are handed on, each during the statement
// that filled it; closing hands on the rest.
void check_disk(const std::vector<byte_string>& expected, const byte_string& all)
{
    const std::vector<hand_over>& log = disk_log.hand_overs;
    if (joined(log) != all)
        show_difference(all, joined(log), "a disk file is not handed on as the write rules give");
    // ends[s]: the bytes of statements 0 to s.
    std::vector<std::size_t> ends;
    ends.reserve(expected.size());
    std::size_t total = 0;
    for (const byte_string& bytes : expected)
        ends.push_back(total += bytes.size());
    std::size_t handed = 0;
    for (std::size_t index = 0; index < log.size(); ++index) {
        const hand_over& piece = log[index];
        if (piece.by_close) {
            fuzz::require(index + 1 == log.size(), "a disk file got a hand-over after its close");
            fuzz::require(piece.bytes.size() < buffer_size,
                          "closing a disk file handed on a full buffer that should have gone");
            continue;
        }
        fuzz::require(!piece.by_flush, "a driver without flush was flushed");
        fuzz::require(piece.bytes.size() == buffer_size,
                      "a hand-over to a disk file before its close is not 128 bytes");
        handed += piece.bytes.size();
        // The statement running must be the one whose bytes filled it.
        fuzz::require(piece.statement < ends.size() && ends[piece.statement] >= handed &&
                          (piece.statement == 0 || ends[piece.statement - 1] < handed),
                      "a full buffer of a disk file was not handed on when it filled");
    }
    fuzz::require(!log.empty() && log.back().by_close,
                  "closing a disk file did not hand on its rest");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::input_reader reader(data, size);
    std::vector<statement> statements;
    std::vector<byte_string> expected;
    byte_string all;
    while (!reader.at_end() && all.size() < output_budget) {
        const std::uint8_t header = reader.byte();
        statement written{{}, (header & 8) == 0};
        for (int count = header % 8; count > 0; --count) {
            item part{};
            part.kind = static_cast<item_kind>(reader.byte() % 3);
            part.width = reader.int16();
            if (part.kind == item_kind::text)
                part.text = reader.bytes(reader.byte());
            else if (part.kind == item_kind::character)
                part.text = {reader.byte()};
            else
                part.value = reader.int32();
            written.items.push_back(part);
        }
        statements.push_back(written);
        expected.push_back(model_bytes(written));
        all.insert(all.end(), expected.back().begin(), expected.back().end());
    }

    run(statements, device_log, device_driver);
    check_device(expected);
    run(statements, disk_log, disk_driver);
    check_disk(expected, all);
    return 0;
}
