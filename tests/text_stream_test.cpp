// The stream operations over a fake driver: it hands out scripted input
// chunks, and keeps every hand-over of output as a piece of its own.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/cp866.h"
#include "console/text_stream.h"
#include "console866/int16.h"
#include "tests/test_text.h"

namespace {

using namespace console;
using test_support::numbered_bytes;
using test_support::view_of;
using namespace std::string_literals;

// One scripted answer to a request for input. bytes and error are independent: {"", 160} is a
// transfer that fails and brings nothing, while a step with bytes alone succeeds because error
// defaults to none.
struct input_step {
    std::string bytes = {};
    std::uint16_t error = io_error::none;
};

// The hooks are plain function pointers, so what they script and record
// lives at file scope.
struct fake_driver_state {
    // fill_input() takes steps from the front, so they are delivered in the order the test pushed
    // them. Steps may be added after the stream is opened, since the queue is looked at only when
    // a transfer is asked for.
    std::deque<input_step> input;                 // one per transfer; none left is the end of input
    // It stays in force until a test changes it or reset() clears it. A test that wants one failed
    // hand-over must set it back to none itself.
    std::uint16_t output_error = io_error::none;  // what every hand-over of output returns
    std::vector<std::string> pieces;              // every hand-over that carried bytes
    // Counts input and output transfers together, so a test that compares it before and after a
    // step sees a fetch as well as a full buffer leaving.
    int transfers = 0;
    int flushes = 0;
    int closes = 0;
};

// The hooks and the fixture share this one object. Whatever one case scripts or records stays here
// until reset() replaces it, so a loop over cases has to call reset() before each of them.
fake_driver_state fake;

// Transfer hook for input: it moves one scripted step into the stream's buffer and returns that
// step's error. When the script has run out it reports success with a count of zero, which is how
// the stream learns of the end of input; asking again gives the same answer.
std::uint16_t fill_input(text_stream& stream)
{
    ++fake.transfers;
    // The stream empties its buffer before it asks for more.
    EXPECT_EQ(stream.count, 0);
    EXPECT_EQ(stream.position, 0);
    if (fake.input.empty()) {
        stream.count = 0;
        return io_error::none;
    }
    const input_step step = fake.input.front();
    fake.input.pop_front();
    // A chunk must fit the stream's buffer, because the copy below takes the whole chunk. supply()
    // keeps to this by cutting at stream_buffer_size; chunks passed to supply_chunks() or pushed
    // directly have to be short enough already.
    EXPECT_LE(step.bytes.size(), stream_buffer_size);
    std::copy(step.bytes.begin(), step.bytes.end(), stream.buffer);
    stream.count = static_cast<std::uint16_t>(step.bytes.size());
    return step.error;
}

// Common part of both output hooks: it copies the buffered bytes into a new piece, empties the
// buffer and returns the scripted error. The bytes are recorded even when the result is an error,
// so a test can see what the stream tried to hand over.
std::uint16_t hand_on(text_stream& stream)
{
    // A flush with nothing buffered leaves no empty string behind, so pieces.size() counts only
    // the hand-overs that carried bytes.
    if (stream.count > 0)
        fake.pieces.emplace_back(stream.buffer, stream.buffer + stream.count);
    // The count tells the stream how much of the buffer is in use. Left as it was, the same bytes
    // would be recorded again at the next hand-over.
    stream.count = 0;
    return fake.output_error;
}

std::uint16_t transfer_output(text_stream& stream)
{
    ++fake.transfers;
    return hand_on(stream);
}

std::uint16_t flush_output(text_stream& stream)
{
    ++fake.flushes;
    return hand_on(stream);
}

std::uint16_t note_flush(text_stream&)
{
    ++fake.flushes;
    return io_error::none;
}

std::uint16_t note_close(text_stream&)
{
    ++fake.closes;
    return io_error::none;
}

// The hooks stand in the order transfer, flush, close. Transfer and flush both end in hand_on(),
// so pieces alone do not tell which of them carried the bytes; the counters transfers and flushes
// do.
const stream_driver flushing_output = {transfer_output, flush_output, note_close};
// Like a disk file: no flush, so bytes leave only in full buffers and at the close.
const stream_driver buffered_output = {transfer_output, nullptr, note_close};
// The flush hook lets the tests see that no operation calls it after an error.
const stream_driver scripted_input = {fill_input, note_flush, note_close};

class TextStreamTest : public ::testing::Test {
  protected:
    // GoogleTest calls this before each test of the fixture. Table-driven tests call reset() again
    // for each row, so that no row inherits buffered bytes, scripted input or an error from the
    // one before.
    void SetUp() override { reset(); }
    // The pending error lives outside the fixture and makes stream operations do nothing while it
    // is set. Clearing it here keeps a test that ends with an error from affecting whatever runs
    // next in the same program.
    void TearDown() override { pending_io_error = io_error::none; }

    // Brings the fake, the pending error and both streams back to their starting state. The
    // streams are emptied before they are opened again, which drops bytes an earlier case left in
    // a buffer. The output gets the flushing driver; a test that needs another one opens the
    // stream again after this call.
    void reset()
    {
        fake = {};
        pending_io_error = io_error::none;
        input = {};
        output = {};
        open_stream(input, stream_direction::input, scripted_input, 0);
        open_stream(output, stream_direction::output, flushing_output, 1);
    }

    // Hands the bytes out in chunks as full as the buffer allows.
    static void supply(const std::string& bytes)
    {
        // 300 bytes, for example, become chunks of 128, 128 and 44. An empty string adds no step
        // at all, so the stream meets the end of input at once.
        for (std::size_t at = 0; at < bytes.size(); at += stream_buffer_size)
            fake.input.push_back({bytes.substr(at, stream_buffer_size)});
    }

    // Queues each string as one transfer, which lets a test choose exactly where a line or a
    // number is cut. An empty chunk would be a transfer of zero bytes without error, the same
    // answer fill_input() gives at the end of input.
    static void supply_chunks(const std::vector<std::string>& chunks)
    {
        for (const std::string& chunk : chunks)
            fake.input.push_back({chunk});
    }

    // Takes the stream as a parameter so that the tests of misuse can also try to read from the
    // output stream. The result is built from a range of length bytes, not from a C string, so
    // zero bytes within a line are kept.
    static std::string read_line_from(text_stream& stream,
                                      std::uint8_t maximum_length = short_text::capacity)
    {
        short_text text;
        text.length = 5;  // a read that does nothing must still leave it empty
        read_line(stream, text, maximum_length);
        return {text.bytes.begin(), text.bytes.begin() + text.length};
    }

    std::string read_line_text(std::uint8_t maximum_length = short_text::capacity)
    {
        return read_line_from(input, maximum_length);
    }

    // Joins the pieces, for tests that care about the bytes and not about where the stream cut
    // them; piece_sizes() shows the cuts.
    static std::string handed_on()
    {
        std::string all;
        for (const std::string& piece : fake.pieces)
            all += piece;
        return all;
    }

    static std::vector<std::size_t> piece_sizes()
    {
        std::vector<std::size_t> sizes;
        for (const std::string& piece : fake.pieces)
            sizes.push_back(piece.size());
        return sizes;
    }

    text_stream input;
    text_stream output;
};

// ---------------------------------------------------------------------------
// Writing

struct write_case {
    const char* what;
    std::function<void(text_stream&)> write;
    std::string expected;
};

// Each row writes to a fresh stream and compares all the bytes that left it. The width is a
// minimum: shorter items get blanks on the left, longer ones are written whole, and a zero or
// negative width adds nothing. It counts CP866 bytes, so the three letters in a field of 4 get one
// blank.
TEST_F(TextStreamTest, WriteItemsStandRightAlignedInTheirFields)
{
    const write_case cases[] = {
        {"text in a wider field", [](text_stream& s) { write_text(s, "abc"_cp866, 5); }, "  abc"},
        {"text filling its field", [](text_stream& s) { write_text(s, "abc"_cp866, 3); }, "abc"},
        {"text longer than its field", [](text_stream& s) { write_text(s, "abc"_cp866, 2); },
         "abc"},
        {"text without a field", [](text_stream& s) { write_text(s, "abc"_cp866, 0); }, "abc"},
        {"empty text in a field", [](text_stream& s) { write_text(s, ""_cp866, 3); }, "   "},
        {"negative width", [](text_stream& s) { write_text(s, "abc"_cp866, -5); }, "abc"},
        {"cp866 text", [](text_stream& s) { write_text(s, "май"_cp866, 4); }, " \xAC\xA0\xA9"},
        {"integer in a field", [](text_stream& s) { write_integer(s, 7, 4); }, "   7"},
        {"negative integer in a field", [](text_stream& s) { write_integer(s, -5, 4); }, "  -5"},
        {"integer longer than its field", [](text_stream& s) { write_integer(s, -32768, 4); },
         "-32768"},
        {"zero", [](text_stream& s) { write_integer(s, 0, 0); }, "0"},
        {"negative integer", [](text_stream& s) { write_integer(s, -5, 0); }, "-5"},
        {"least integer", [](text_stream& s) { write_integer(s, -2147483647 - 1); }, "-2147483648"},
        {"greatest integer", [](text_stream& s) { write_integer(s, 2147483647); }, "2147483647"},
        {"integer with negative width", [](text_stream& s) { write_integer(s, 12, -3); }, "12"},
        {"char without a field", [](text_stream& s) { write_char(s, 'x', 0); }, "x"},
        {"char in a field", [](text_stream& s) { write_char(s, 'x', 3); }, "  x"},
        {"cp866 char", [](text_stream& s) { write_char(s, 0xF1); }, "\xF1"},
        {"line end alone", [](text_stream& s) { end_line(s); }, "\r\n"},
        {"items of one statement",
         [](text_stream& s) {
             // The items follow each other without a separator: "n=", then 42 in three places as "
             // 42", then '!' in two as " !", then the line end, which gives "n= 42 !".
             write_text(s, "n="_cp866);
             write_integer(s, 42, 3);
             write_char(s, '!', 2);
             end_line(s);
         },
         "n= 42 !\r\n"},
    };
    for (const write_case& item : cases) {
        SCOPED_TRACE(item.what);
        reset();
        item.write(output);
        // Needed because the items may still be held in the buffer. For rows that end with
        // end_line() the bytes have already left, and this call adds nothing to them.
        finish_write(output);
        EXPECT_EQ(handed_on(), item.expected);
        EXPECT_EQ(pending_io_error, io_error::none);
    }
}

TEST_F(TextStreamTest, LineEndIsOneHandOverOfCarriageReturnAndLineFeed)
{
    end_line(output);
    EXPECT_EQ(fake.pieces, std::vector<std::string>{"\r\n"});
}

// Full buffers leave while the text is still being written, without a flush; the end of the
// statement sends the rest. With 265 bytes that is 128 + 128 + 9. For end_line() the last piece is
// the 7 remaining bytes of text plus CR and LF, for finish_write() it is 9 bytes of text.
TEST_F(TextStreamTest, StatementIsHandedOnInFullBuffersAndTheRestAtItsEnd)
{
    struct statement_end {
        const char* what;
        void (*end)(text_stream&);
        std::size_t text_length;  // with the line end, 265 bytes either way
        std::string line_end;
    };
    const statement_end ends[] = {
        {"end_line", end_line, 263, "\r\n"},
        {"finish_write", finish_write, 265, ""},
    };
    for (const statement_end& end : ends) {
        SCOPED_TRACE(end.what);
        reset();
        const std::string text = numbered_bytes(end.text_length);
        write_text(output, view_of(text));
        EXPECT_EQ(piece_sizes(), (std::vector<std::size_t>{128, 128}));
        EXPECT_EQ(fake.flushes, 0);
        end.end(output);
        EXPECT_EQ(piece_sizes(), (std::vector<std::size_t>{128, 128, 9}));
        EXPECT_EQ(handed_on(), text + end.line_end);
        EXPECT_EQ(pending_io_error, io_error::none);
    }
}

TEST_F(TextStreamTest, TextIsHeldUntilTheStatementEnds)
{
    write_text(output, "abc"_cp866);
    write_integer(output, 5);
    // Nothing may leave between the items of a statement; the text and the number then arrive as
    // the single piece "abc5".
    EXPECT_TRUE(fake.pieces.empty());
    finish_write(output);
    EXPECT_EQ(fake.pieces, std::vector<std::string>{"abc5"});
}

// With no flush hook the end of a line does not empty the buffer. Each line is 3 + 2 = 5 bytes, so
// the 53 lines make 265: two full buffers during the loop and 9 bytes that only close_stream()
// sends.
TEST_F(TextStreamTest, WithoutFlushBytesLeaveOnlyInFullBuffersAndAtTheClose)
{
    open_stream(output, stream_direction::output, buffered_output, 1);
    std::string expected;
    for (int line = 0; line < 53; ++line) {
        write_integer(output, line, 3);
        end_line(output);
        expected += (line < 10 ? "  " : " ") + std::to_string(line) + "\r\n";
        // The division gives the number of full buffers so far. After 25 lines there are 125 bytes
        // and no piece; the 26th line makes 130, so one piece has left and 2 bytes wait.
        EXPECT_EQ(fake.pieces.size(), expected.size() / stream_buffer_size);
    }
    EXPECT_EQ(piece_sizes(), (std::vector<std::size_t>{128, 128}));
    EXPECT_EQ(close_stream(output), io_error::none);
    EXPECT_EQ(piece_sizes(), (std::vector<std::size_t>{128, 128, 9}));
    EXPECT_EQ(handed_on(), expected);
    EXPECT_EQ(fake.closes, 1);
    EXPECT_EQ(output.direction, stream_direction::closed);
}

TEST_F(TextStreamTest, FinishingAStatementThatWroteNothingHandsOnNothing)
{
    for (const stream_driver* driver : {&flushing_output, &buffered_output}) {
        SCOPED_TRACE(driver == &flushing_output ? "with flush" : "without flush");
        reset();
        open_stream(output, stream_direction::output, *driver, 1);
        finish_write(output);
        EXPECT_TRUE(fake.pieces.empty());
        // Only transfers is checked, not flushes: an empty flush is allowed as long as it carries
        // no bytes.
        EXPECT_EQ(fake.transfers, 0);
        EXPECT_EQ(pending_io_error, io_error::none);
    }
}

// The failure comes back as the result of close_stream() and the pending error stays clear. The
// close hook still runs and the stream still ends up closed, so a failed last hand-over does not
// leave it half open.
TEST_F(TextStreamTest, CloseReportsAFailedHandOverWithoutRecordingIt)
{
    write_text(output, "abc"_cp866);
    fake.output_error = io_error::disk_full;
    EXPECT_EQ(close_stream(output), io_error::disk_full);
    EXPECT_EQ(handed_on(), "abc");
    EXPECT_EQ(pending_io_error, io_error::none);
    EXPECT_EQ(fake.closes, 1);
    EXPECT_EQ(output.direction, stream_direction::closed);
}

// An input stream has nothing to hand over when it closes, and it must not fetch a chunk either;
// only the close hook is called.
TEST_F(TextStreamTest, ClosingAnInputStreamTransfersNothing)
{
    EXPECT_EQ(close_stream(input), io_error::none);
    EXPECT_EQ(fake.transfers, 0);
    EXPECT_EQ(fake.closes, 1);
    EXPECT_EQ(input.direction, stream_direction::closed);
}

// ---------------------------------------------------------------------------
// Reading lines

TEST_F(TextStreamTest, ReadLineStopsBeforeTheLineEndWhichSkipLineConsumes)
{
    supply("abc\r\ndef\r\n");
    EXPECT_EQ(read_line_text(), "abc");
    // The CR is still there: a second read of the same line finds it at once.
    EXPECT_EQ(read_line_text(), "");
    // Reading alone never moves past the CR, so this call is what brings the stream to the next
    // line.
    skip_line(input);
    EXPECT_EQ(read_line_text(), "def");
    EXPECT_EQ(pending_io_error, io_error::none);
}

// read_line() stores at most the given number of bytes and leaves the rest of the line unread. Of
// the 300 bytes of 'x', 255 are stored and 45 remain for skip_line(). A line feed without a CR
// before it is ordinary text and does not end the line.
TEST_F(TextStreamTest, ReadLineStoresUpToItsMaximum)
{
    struct line_case {
        const char* what;
        std::string line;
        std::uint8_t maximum;
        std::string expected;
    };
    const line_case cases[] = {
        {"short line", "abc", 255, "abc"},
        {"line longer than the text", std::string(300, 'x'), 255, std::string(255, 'x')},
        {"line as long as the text", std::string(255, 'y'), 255, std::string(255, 'y')},
        {"line feed inside a line", "a\nb", 255, "a\nb"},
        {"empty line", "", 255, ""},
        {"small maximum", "abcdef", 3, "abc"},
        {"cp866 letters", "\xAC\xA0\xA9", 255, "\xAC\xA0\xA9"},
    };
    for (const line_case& item : cases) {
        SCOPED_TRACE(item.what);
        reset();
        supply(item.line + "\r\nnext\r\n");
        EXPECT_EQ(read_line_text(item.maximum), item.expected);
        // What did not fit goes with the line end.
        skip_line(input);
        EXPECT_EQ(read_line_text(), "next");
        EXPECT_EQ(pending_io_error, io_error::none);
    }
}

TEST_F(TextStreamTest, AfterCtrlZEveryReadFindsNothingAndFetchesNothing)
{
    // The literal is split after \x1A because a hex escape takes in all hex digits that follow,
    // and the c and d would become part of it. The second chunk holds a valid number, so a read
    // that went on fetching would return 12 instead of 0.
    supply_chunks({"ab\x1A"
                   "cd\r\n",
                   "12\r\n"});
    EXPECT_EQ(read_line_text(), "ab");
    // Taken after the read that met Ctrl-Z. The rounds below must not raise it, which shows that
    // the end mark stays in place and is not consumed by reads or by skip_line().
    const int transfers = fake.transfers;
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(read_line_text(), "");
        EXPECT_EQ(read_integer(input), 0);
        skip_line(input);
    }
    EXPECT_EQ(fake.transfers, transfers);
    EXPECT_EQ(pending_io_error, io_error::none);
}

TEST_F(TextStreamTest, AtTheEndOfInputEveryReadFindsNothingWithoutError)
{
    // No line end and no Ctrl-Z: the last line ends because the next transfer brings zero bytes.
    // The rounds then repeat the requests, since the end of input has to hold for later reads of
    // any kind.
    supply("ab");
    EXPECT_EQ(read_line_text(), "ab");
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(read_line_text(), "");
        EXPECT_EQ(read_integer(input), 0);
        skip_line(input);
    }
    EXPECT_EQ(pending_io_error, io_error::none);
}

// The input operations look for CR, Ctrl-Z and the first byte above blank a
// word at a time: the byte they stop at must be found at every place in a
// word and in a chunk (supply() cuts at 128), past bytes that differ from it
// in one bit only.
TEST_F(TextStreamTest, StopBytesAreFoundAtEveryPlaceOfAWordAndAChunk)
{
    // Near misses for CR (0D) and Ctrl-Z (1A): 8D, 0C and 2D each differ from CR in one bit, 9A,
    // 1B and 3A from Ctrl-Z. The s suffix keeps the zero byte and what follows it, and "ab" stands
    // apart so that \x3A does not take it in.
    const std::string line_decoys = "\x8D\x9A\x0C\x0E\x1B\x19\x0A\x00\xFF\x2D\x3A"
                                    "ab"s;
    // All of these are at or below blank and none is Ctrl-Z, so read_integer() has to pass over
    // them. CR and LF belong here, though they cannot be among the line decoys.
    const std::string blank_decoys = "\x20\x0D\x0A\x1B\x19\x00\x1E\x10\x09\x18"s;
    // Steps through the decoys by 7, which has no common factor with their 13 or 10 bytes. Each
    // decoy is therefore used once before any repeats, and neighbours in the result are not
    // neighbours in the list.
    const auto filler = [](const std::string& decoys, std::size_t length) {
        std::string bytes;
        for (std::size_t index = 0; index < length; ++index)
            bytes += decoys[index * 7 % decoys.size()];
        return bytes;
    };
    // Going past 128 moves the stop byte over the cut between chunks. At 127 the CR is the last
    // byte of the first chunk and its LF the first byte of the second.
    for (std::size_t before = 0; before <= 140; ++before) {
        SCOPED_TRACE("stop byte after " + std::to_string(before) + " bytes");
        const std::string line = filler(line_decoys, before);
        const std::string blanks = filler(blank_decoys, before);

        reset();
        supply(line + "\r\nnext\r\n");
        EXPECT_EQ(read_line_text(), line);
        skip_line(input);
        EXPECT_EQ(read_line_text(), "next");

        // skip_line from a place that is no word boundary.
        reset();
        supply(line + "\r\nnext\r\n");
        // Runs from 1 to 7, so the read leaves the position at varying offsets before skip_line()
        // starts. With before at 0 the line is empty and both sides of the comparison are "".
        const auto first = static_cast<std::uint8_t>(1 + before % 7);
        EXPECT_EQ(read_line_text(first), line.substr(0, first));
        skip_line(input);
        EXPECT_EQ(read_line_text(), "next");

        reset();
        supply(line + "\x1A" + "\r\nnext\r\n");
        EXPECT_EQ(read_line_text(), line);
        skip_line(input);
        // skip_line() stops at Ctrl-Z and does not go on to the CR behind it; otherwise this read
        // would return "next".
        EXPECT_EQ(read_line_text(), "");

        reset();
        supply(line + "\x1A" + "\r\nnext\r\n");
        skip_line(input);
        EXPECT_EQ(read_line_text(), "");

        reset();
        supply(blanks + "42\r\n");
        EXPECT_EQ(read_integer(input), 42);

        reset();
        supply(blanks + "\x1A" + "5\r\n");
        EXPECT_EQ(read_integer(input), 0);
        EXPECT_EQ(read_line_text(), "");
        EXPECT_EQ(pending_io_error, io_error::none);

        reset();
        supply(blanks + "\xA0\r\n");
        // A0 is above blank, so it begins a token and is then rejected. Were it taken for a blank
        // because of its high bit, the result would be 0 without an error.
        EXPECT_EQ(read_integer(input), 0);
        EXPECT_EQ(pending_io_error, io_error::invalid_number);
    }
}

// ---------------------------------------------------------------------------
// Reading integers

TEST_F(TextStreamTest, ReadIntegerAcceptsExactlyTheNumberSyntax)
{
    // A token is an optional sign, an optional $ for hexadecimal, and at least one digit. Decimal
    // values must fit 32 signed bits, while hexadecimal digits may fill all 32: $FFFFFFFF gives -1
    // but 2147483648 is an error. A rejected token yields 0, so the value alone does not show
    // whether the read succeeded.
    struct number_case {
        std::string token;
        std::int32_t value;
        std::uint16_t error;
    };
    constexpr auto invalid = io_error::invalid_number;
    const number_case cases[] = {
        {"42", 42, 0},
        {"+42", 42, 0},
        {"-0", 0, 0},
        {"$1F", 31, 0},
        {"$1f", 31, 0},
        {"-$1f", -31, 0},
        {"$000000000001", 1, 0},
        {"$FFFF", 65535, 0},
        {"40000", 40000, 0},
        {"70000", 70000, 0},
        {"-2147483648", -2147483647 - 1, 0},
        {"$FFFFFFFF", -1, 0},
        {"$80000000", -2147483647 - 1, 0},
        {"2147483647", 2147483647, 0},
        {"2147483648", 0, invalid},
        {"-2147483649", 0, invalid},
        {"$100000000", 0, invalid},
        {"+", 0, invalid},
        {"-", 0, invalid},
        {"$", 0, invalid},
        {"$-1", 0, invalid},
        {"--1", 0, invalid},
        {"+-1", 0, invalid},
        {"1.5", 0, invalid},
        {"12abc", 0, invalid},
        {"1e3", 0, invalid},
        {"$1G", 0, invalid},
        {"\xA0", 0, invalid},
        {"4\xA0"
         "2",
         0, invalid},
    };
    for (const number_case& item : cases) {
        SCOPED_TRACE("token \"" + item.token + "\"");
        reset();
        supply(item.token + "\r\n");
        EXPECT_EQ(read_integer(input), item.value);
        EXPECT_EQ(pending_io_error, item.error);
    }
}

// read_integer() accepts the full 32-bit range, and narrowing is a separate step that raises no
// error. 40000 becomes 40000 - 65536 = -25536, 70000 becomes 70000 - 65536 = 4464, and the least
// integer has only zeros in its low 16 bits.
TEST_F(TextStreamTest, IntegerReadIsKeptByItsLow16Bits)
{
    struct kept_case {
        std::string token;
        std::int16_t kept;
    };
    const kept_case cases[] = {
        {"65535", -1},
        {"40000", -25536},
        {"70000", 4464},
        {"-2147483648", 0},
    };
    for (const kept_case& item : cases) {
        SCOPED_TRACE(item.token);
        reset();
        supply(item.token + "\r\n");
        EXPECT_EQ(low_16_bits(read_integer(input)), item.kept);
        EXPECT_EQ(pending_io_error, io_error::none);
    }
}

TEST_F(TextStreamTest, ReadIntegerSkipsBlanksControlsAndEmptyLinesAcrossChunks)
{
    // The s suffix is needed for the zero byte, which would otherwise end the string there. The
    // digits 4 and 2 lie in different chunks and must still make one number.
    supply_chunks({" \t\r\n", "\r\n\x00\x0C  "s, "\t\r\n   4", "2\r\n"});
    EXPECT_EQ(read_integer(input), 42);
    EXPECT_EQ(pending_io_error, io_error::none);
}

TEST_F(TextStreamTest, TokenSplitAcrossChunksIsReadWhole)
{
    // The cuts fall after the sign and between the two hex digits, so sign, base and value so far
    // must survive a refill: -$1f is -31.
    supply_chunks({"  -", "$1", "f\r\n"});
    EXPECT_EQ(read_integer(input), -31);
    EXPECT_EQ(pending_io_error, io_error::none);
}

TEST_F(TextStreamTest, ReadIntegerStopsAtTheBlankAfterItsToken)
{
    supply("5 7\r\n8\r\nnext\r\n");
    EXPECT_EQ(read_integer(input), 5);
    EXPECT_EQ(read_integer(input), 7);
    // The next number is found on the next line.
    EXPECT_EQ(read_integer(input), 8);
    // The read of 8 stopped before its CR, so this finishes that line. In the second half below
    // the same call also discards the unread 7.
    skip_line(input);
    EXPECT_EQ(read_line_text(), "next");

    reset();
    supply("5 7\r\nnext\r\n");
    EXPECT_EQ(read_integer(input), 5);
    skip_line(input);
    EXPECT_EQ(read_line_text(), "next");
    EXPECT_EQ(pending_io_error, io_error::none);
}

// The 31 zeros and the 1 fill the 32 bytes, so the number is 1 and no error is raised. The 2 is
// not lost: it is still in the stream, where the next read finds it.
TEST_F(TextStreamTest, TokenEndsAfter32Bytes)
{
    supply(std::string(31, '0') + "12\r\nnext\r\n");
    EXPECT_EQ(read_integer(input), 1);
    EXPECT_EQ(pending_io_error, io_error::none);
    EXPECT_EQ(read_line_text(), "2");
    skip_line(input);
    EXPECT_EQ(read_line_text(), "next");
}

TEST_F(TextStreamTest, EmptyTokenGivesZeroWithoutError)
{
    const std::vector<std::string> inputs[] = {
        {"  \t", " \x1A"
                 "5\r\n"},  // Ctrl-Z ends the input before the 5
        {"  \r\n", "  "},   // then the end of input
    };
    for (const auto& chunks : inputs) {
        reset();
        supply_chunks(chunks);
        EXPECT_EQ(read_integer(input), 0);
        EXPECT_EQ(pending_io_error, io_error::none);
    }
}

// ---------------------------------------------------------------------------
// Skipping lines

TEST_F(TextStreamTest, SkipLineTakesTheLineFeedOnlyRightAfterTheCarriageReturn)
{
    // transfers is the number of chunks needed to finish the skip. With the CR last in its chunk,
    // one more transfer is needed to see whether an LF follows; a byte that is not LF stays for
    // the next read.
    struct skip_case {
        const char* what;
        std::vector<std::string> chunks;
        std::string next_line;
        int transfers;
    };
    const skip_case cases[] = {
        {"CR then another byte", {"ab\rX\r\n"}, "X", 1},
        {"LF in the next chunk", {"ab\r", "\nnext\r\n"}, "next", 2},
        {"no LF in the next chunk", {"ab\r", "next\r\n"}, "next", 2},
        {"the end of input after CR", {"ab\r"}, "", 2},
    };
    for (const skip_case& item : cases) {
        SCOPED_TRACE(item.what);
        reset();
        supply_chunks(item.chunks);
        skip_line(input);
        // Checked before the read below, which may fetch a chunk itself.
        EXPECT_EQ(fake.transfers, item.transfers);
        EXPECT_EQ(read_line_text(), item.next_line);
        EXPECT_EQ(pending_io_error, io_error::none);
    }
}

// ---------------------------------------------------------------------------
// Pending errors

TEST_F(TextStreamTest, AfterAnErrorEveryOperationDoesNothingAndTheFirstErrorStays)
{
    // cause() brings about one failure and error is the code it must leave pending. The rest of
    // the test is the same for each row: all operations are then tried, and neither the streams
    // nor the fake may change.
    struct failure {
        const char* what;
        std::function<void()> cause;
        std::uint16_t error;
    };
    const failure failures[] = {
        {"input transfer failed",
         [this] {
             // The failing step comes first and good input waits behind it, so a read that ignored
             // the error would find 42.
             fake.input.push_back({"", 160});
             supply("42\r\nmore\r\n");
             EXPECT_EQ(read_line_text(), "");
         },
         160},
        {"input transfer failed inside a token",
         [this] {
             supply_chunks({"  12"});
             fake.input.push_back({"", 160});
             supply("34\r\n");
             // Not the 12 read before the failure.
             EXPECT_EQ(read_integer(input), 0);
         },
         160},
        {"output transfer failed",
         [this] {
             // Exactly one full buffer, which is enough to make the stream hand it over and meet
             // the error. The script is then set back to none, so that a later hand-over would
             // succeed and show up as an additional piece.
             fake.output_error = 160;
             write_text(output, view_of(numbered_bytes(stream_buffer_size)));
             fake.output_error = io_error::none;
         },
         160},
        {"invalid number",
         [this] {
             supply("12abc\r\n42\r\nmore\r\n");
             EXPECT_EQ(read_integer(input), 0);
         },
         io_error::invalid_number},
    };
    for (const failure& item : failures) {
        SCOPED_TRACE(item.what);
        reset();
        item.cause();
        // An assertion that stops the test: without the expected error pending, the comparisons
        // below would say nothing about it.
        ASSERT_EQ(pending_io_error, item.error);
        // These copies are taken after the failure, because the failing operation may itself have
        // counted a transfer or recorded a piece.
        const auto pieces = fake.pieces;
        const int transfers = fake.transfers;
        const int flushes = fake.flushes;
        const std::uint16_t buffered = output.count;

        write_text(output, "abc"_cp866, 5);
        write_char(output, 'x', 2);
        write_integer(output, 12, 4);
        end_line(output);
        finish_write(output);
        EXPECT_EQ(read_line_text(), "");
        EXPECT_EQ(read_integer(input), 0);
        skip_line(input);
        // Operations in the wrong direction would raise 104 and 105.
        write_text(input, "abc"_cp866);
        skip_line(output);

        EXPECT_EQ(output.count, buffered);
        EXPECT_EQ(fake.pieces, pieces);
        EXPECT_EQ(fake.transfers, transfers);
        EXPECT_EQ(fake.flushes, flushes);
        EXPECT_EQ(pending_io_error, item.error);
    }
}

TEST_F(TextStreamTest, OperationsInTheWrongDirectionAreErrors)
{
    struct misuse {
        const char* what;
        std::function<void()> operation;
        std::uint16_t error;
    };
    const auto not_output = io_error::not_open_for_output;
    const auto not_input = io_error::not_open_for_input;
    const misuse cases[] = {
        {"write_text", [this] { write_text(input, "abc"_cp866, 5); }, not_output},
        {"write_char", [this] { write_char(input, 'x'); }, not_output},
        {"write_integer", [this] { write_integer(input, 7, 3); }, not_output},
        {"end_line", [this] { end_line(input); }, not_output},
        {"finish_write", [this] { finish_write(input); }, not_output},
        {"read_line", [this] { EXPECT_EQ(read_line_from(output), ""); }, not_input},
        {"read_integer", [this] { EXPECT_EQ(read_integer(output), 0); }, not_input},
        {"skip_line", [this] { skip_line(output); }, not_input},
    };
    for (const misuse& item : cases) {
        SCOPED_TRACE(item.what);
        reset();
        // Gives the input something to fetch, so that a wrongly directed operation that touched
        // the driver would show in transfers or in input.count.
        supply("42\r\n");
        item.operation();
        EXPECT_EQ(pending_io_error, item.error);
        EXPECT_EQ(fake.transfers, 0);
        EXPECT_EQ(fake.flushes, 0);
        EXPECT_TRUE(fake.pieces.empty());
        EXPECT_EQ(input.count, 0);
        EXPECT_EQ(output.count, 0);
    }
}

// ---------------------------------------------------------------------------
// Comparing texts

TEST(TextEquals, SameLengthAndSameBytesOnly)
{
    const short_text empty;
    short_text copy;
    const text_view greeting = "Привет"_cp866;
    // Copies the bytes to another address, so that equality has to come from the contents and not
    // from the pointer. This must happen before the table below is built, since its rows hold
    // views of copy.
    std::copy(greeting.bytes, greeting.bytes + greeting.length, copy.bytes.begin());
    copy.length = static_cast<std::uint8_t>(greeting.length);

    // Pairs that agree up to the shorter length, differ only in case or differ by a trailing blank
    // must be unequal: nothing is padded, trimmed or folded. Two empty texts are equal wherever
    // their bytes lie.
    struct comparison {
        const char* what;
        text_view left;
        text_view right;
        bool equal;
    };
    const comparison cases[] = {
        {"beginning of the other", "ab"_cp866, "abc"_cp866, false},
        {"longer than the other", "abc"_cp866, "ab"_cp866, false},
        {"empty and not empty", ""_cp866, "a"_cp866, false},
        {"capital and small letter", "А"_cp866, "а"_cp866, false},
        {"trailing blank", "да "_cp866, "да"_cp866, false},
        {"same bytes elsewhere", copy, greeting, true},
        {"both empty", empty, ""_cp866, true},
    };
    for (const comparison& item : cases) {
        SCOPED_TRACE(item.what);
        EXPECT_EQ(text_equals(item.left, item.right), item.equal);
    }
}

}  // namespace
