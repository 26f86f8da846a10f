// The standard driver over a fake system-call table: scripted reads, writes
// that take part of what they are given or fail, and waits that a signal can
// interrupt.
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/break_flag.h"
#include "console/cp866.h"
#include "console/frame.h"
#include "console/platform/posix.h"
#include "console/text_stream.h"
#include "tests/test_text.h"

namespace {

using namespace console;
using test_support::numbered_bytes;
using test_support::view_of;
using namespace console::platform;

// The signals that StreamInputWaitsWithTheBreakSignalsLetThrough looks for in both masks: each
// must be blocked before ppoll is called and unblocked in the mask handed to it.
constexpr int break_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// One scripted answer to a read, used once and taken from the front of the queue. A non-zero
// `error` wins over `bytes`; empty `bytes` without an error make the read return 0, which is how
// the tests stage the end of input.
struct read_step {
    std::string bytes = {};
    int error = 0;
    bool raises_break = false;  // the signal that interrupted it
};

// One scripted answer to a write. As it stands by default it takes whatever it is given; a smaller
// `accepts` makes a partial write, and a non-zero `error` means that nothing is taken.
struct write_step {
    std::size_t accepts = SIZE_MAX;
    int error = 0;
    bool raises_break = false;
};

// One scripted answer to ppoll: 1 is ready, 0 is the time limit reached. `result` is returned only
// while `error` is 0, because a step with an error returns -1 whatever `result` says.
struct poll_step {
    int result = 1;
    int error = 0;
    bool raises_break = false;
    volatile sig_atomic_t* notes = nullptr;  // a screen signal's flag that it sets
};

// The fakes are plain functions, so their script and what they saw live at
// file scope.
struct fake_system_state {
    // Unlike the other two queues this one has no fallback: a read that finds it empty fails the
    // test, so leaving it empty asserts that nothing is read.
    std::deque<read_step> reads;
    std::deque<write_step> writes;
    std::size_t write_limit = SIZE_MAX;  // what a write takes when no step is scripted
    std::deque<poll_step> polls;

    // The bytes the fake took, over all writes and in order. Bytes offered but refused are not
    // here.
    std::string written;
    // The names of the calls in order. Changes of the signal mask are not recorded, so the
    // expected lists name read, write and ppoll alone.
    std::vector<std::string> calls;
    std::vector<int> descriptors;
    std::vector<short> poll_events;
    std::vector<int> poll_timeouts;             // milliseconds, -1 for none
    std::vector<sigset_t> poll_masks;           // the mask handed to ppoll
    std::vector<sigset_t> blocked_during_poll;  // the mask in force when ppoll was called
    // Stands in for the process's signal mask. reset() fills it with caller_mask() and
    // fake_sigprocmask() changes it; the real mask of the test process is left alone.
    sigset_t blocked;
};

// Shared by the fakes and the tests. reset() replaces it as a whole, so a table-driven test must
// call reset() before it scripts the next row.
fake_system_state fake;

// Plays the next read step. The break flag is raised before the error is returned, as a handler
// would have run before read came back with EINTR, so the driver already finds the flag set when
// it looks at errno.
ssize_t fake_read(int descriptor, void* into, std::size_t size)
{
    fake.calls.push_back("read");
    fake.descriptors.push_back(descriptor);
    if (fake.reads.empty()) {
        // Fails the read too, so a driver that keeps reading cannot loop forever.
        ADD_FAILURE() << "a read the script does not expect";
        // The error number has to be set last, just before the return, since recording the failure
        // may itself change errno.
        errno = EIO;
        return -1;
    }
    const read_step step = fake.reads.front();
    fake.reads.pop_front();
    if (step.raises_break)
        break_flag = interrupt_break;
    if (step.error != 0) {
        errno = step.error;
        return -1;
    }
    // A script longer than the driver's request is a mistake in the test. The expectation does not
    // stop the function, so the count is clamped as well to keep memcpy inside the driver's
    // buffer.
    EXPECT_LE(step.bytes.size(), size);
    const std::size_t count = std::min(size, step.bytes.size());
    std::memcpy(into, step.bytes.data(), count);
    return static_cast<ssize_t>(count);
}

// Plays the next write step, or takes up to `write_limit` bytes when none is scripted. The
// returned count can be less than `size`, and only that many bytes are added to `written`, so a
// driver that skips or repeats bytes after a partial write shows up there.
ssize_t fake_write(int descriptor, const void* from, std::size_t size)
{
    fake.calls.push_back("write");
    fake.descriptors.push_back(descriptor);
    // The limit counts only for unscripted writes: a scripted step replaces this one entirely, its
    // `accepts` included.
    write_step step{fake.write_limit};
    if (!fake.writes.empty()) {
        step = fake.writes.front();
        fake.writes.pop_front();
    }
    if (step.raises_break)
        break_flag = interrupt_break;
    if (step.error != 0) {
        errno = step.error;
        return -1;
    }
    const std::size_t count = std::min(size, step.accepts);
    fake.written.append(static_cast<const char*>(from), count);
    return static_cast<ssize_t>(count);
}

// Records what the wait was given, then plays the next poll step; with none scripted the
// descriptor is ready at once. It never sleeps, and it raises flags before returning, as handlers
// run during a real wait would.
int fake_ppoll(pollfd* descriptors, nfds_t count, const timespec* timeout, const sigset_t* mask)
{
    fake.calls.push_back("ppoll");
    EXPECT_EQ(count, 1u);
    // Turned into whole milliseconds so that tests can compare plain numbers: 0 s and 50000000 ns
    // are noted as 50, and a null timeout, which waits without limit, as -1.
    fake.poll_timeouts.push_back(
        timeout == nullptr ? -1
                           : static_cast<int>(timeout->tv_sec * 1000 + timeout->tv_nsec / 1000000));
    fake.descriptors.push_back(descriptors[0].fd);
    fake.poll_events.push_back(descriptors[0].events);
    sigset_t handed{};
    if (mask != nullptr)
        handed = *mask;
    else
        ADD_FAILURE() << "ppoll without a signal mask";
    fake.poll_masks.push_back(handed);
    // Taken next to the handed mask because the two must differ. The real ppoll swaps them for the
    // length of the wait in one step; the fake only notes both, and `fake.blocked` stays as it
    // was.
    fake.blocked_during_poll.push_back(fake.blocked);
    poll_step step;
    if (!fake.polls.empty()) {
        step = fake.polls.front();
        fake.polls.pop_front();
    }
    if (step.raises_break)
        break_flag = interrupt_break;
    if (step.notes != nullptr)
        *step.notes = 1;
    if (step.error != 0) {
        errno = step.error;
        return -1;
    }
    // Whatever was asked for is reported as ready, so a step cannot stage a hang-up or an error on
    // the descriptor.
    descriptors[0].revents = descriptors[0].events;
    return step.result;
}

// Keeps a blocked mask of its own, so the tests see what is blocked when.
int fake_sigprocmask(int how, const sigset_t* set, sigset_t* old)
{
    // Copied before any change, since `old` must receive the mask as it was on entry. With a null
    // `set` the call is a plain query.
    const sigset_t before = fake.blocked;
    if (set != nullptr) {
        // Covers signals 1 to 31. Say the mask holds SIGUSR1 and SIGTERM: blocking the four break
        // signals adds SIGINT, SIGQUIT and SIGHUP, and SIG_SETMASK with the saved mask takes those
        // three out again. Unblocking the four instead would also free SIGTERM, which the caller
        // had blocked, and the comparisons with caller_mask() would catch it.
        for (int signal = 1; signal < 32; ++signal) {
            const bool named = sigismember(set, signal) == 1;
            if ((how == SIG_BLOCK && named) || (how == SIG_SETMASK && named))
                sigaddset(&fake.blocked, signal);
            else if ((how == SIG_UNBLOCK && named) || (how == SIG_SETMASK && !named))
                sigdelset(&fake.blocked, signal);
        }
    }
    if (old != nullptr)
        *old = before;
    return 0;
}

// The order must follow the members of system_calls, as the entries are matched by position.
const system_calls fake_calls = {fake_read, fake_write, fake_ppoll, fake_sigprocmask};

bool has(const sigset_t& set, int signal) { return sigismember(&set, signal) == 1; }

// Compares signal by signal over the same 1 to 31 that fake_sigprocmask() keeps, rather than the
// raw bytes of the sets, whose remaining bits mean nothing here.
bool same_signals(const sigset_t& left, const sigset_t& right)
{
    for (int signal = 1; signal < 32; ++signal)
        if (has(left, signal) != has(right, signal))
            return false;
    return true;
}

// What was blocked before the console asked for anything: a signal of the
// caller's, and a break signal that the wait must still let through.
sigset_t caller_mask()
{
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGUSR1);
    sigaddset(&mask, SIGTERM);
    return mask;
}

// Built from a range and not from a C string, so a zero byte does not end the text.
std::string as_string(text_view text) { return {text.bytes, text.bytes + text.length}; }

// Runs the drivers against `fake` by pointing the console's system-call table at it. The console,
// the break flag and the pending error are globals, so SetUp puts them into a known state,
// table-driven tests do it again for each row through reset(), and TearDown hands the real calls
// back.
class StandardDriverTest : public ::testing::Test {
  protected:
    // The number is only passed through to the fakes, never to the kernel, so nothing needs to be
    // open under it.
    static constexpr int descriptor = 7;

    void SetUp() override { reset(); }

    // The tests outside this fixture, such as CheckIo, use the same globals and must not meet the
    // fake table, a raised break or a leftover error.
    void TearDown() override
    {
        the_console.system = &real_system_calls;
        the_console.terminal = {};
        break_flag = no_break;
        pending_io_error = io_error::none;
    }

    // Brings the fakes, the console and the stream back to the starting state. It leaves
    // `repaint_requested`, `stop_requested` and `continue_requested` of the console alone; the
    // test that sets them clears them itself.
    void reset()
    {
        fake = {};
        // Has to follow the line above, which would wipe it. Tests compare the mask with
        // caller_mask() again afterwards to see that a wait put back what it found.
        fake.blocked = caller_mask();
        the_console.system = &fake_calls;
        // What the screen programs note when nothing was inherited as ignored.
        sigemptyset(&the_console.noted_signals);
        for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH})
            sigaddset(&the_console.noted_signals, signal);
        the_console.terminal = {};
        break_flag = no_break;
        pending_io_error = io_error::none;
        stream = {};
    }

    void open(stream_direction direction, const stream_driver& driver)
    {
        open_stream(stream, direction, driver, descriptor);
    }

    // Looks straight at the stream's buffer, so a test can check what one transfer delivered
    // before any reading routine consumes it.
    std::string buffered() const { return {stream.buffer, stream.buffer + stream.count}; }

    // Reads up to the line end and leaves the line end itself unread: a test that wants the next
    // line must call skip_line() in between, or it would get an empty text.
    std::string read_line_text()
    {
        short_text text;
        read_line(stream, text, short_text::capacity);
        return {text.bytes.begin(), text.bytes.begin() + text.length};
    }

    static int calls_of(const std::string& name)
    {
        return static_cast<int>(std::count(fake.calls.begin(), fake.calls.end(), name));
    }

    static void expect_only_our_descriptor()
    {
        for (const int used : fake.descriptors)
            EXPECT_EQ(used, descriptor);
    }

    text_stream stream;
};

struct output_kind {
    const char* what;
    const stream_driver* driver;
};

const output_kind output_kinds[] = {
    {"device", &device_output_driver},
    {"disk file", &disk_file_output_driver},
    {"terminal", &terminal_output_driver},
};

// ---------------------------------------------------------------------------
// Output

TEST_F(StandardDriverTest, DeviceOutputGoesOnAfterPartialWritesUntilAllIsOut)
{
    // The text and its line end are 202 bytes, so at five a time they need at least 41 writes. The
    // two hand-overs alone, the full buffer and the line end, would account for two, which is why
    // the test asks for more than 2.
    fake.write_limit = 5;
    open(stream_direction::output, device_output_driver);
    const std::string text = numbered_bytes(200);  // a full buffer, then the rest at the line end
    write_text(stream, view_of(text));
    end_line(stream);
    EXPECT_EQ(pending_io_error, io_error::none);
    EXPECT_EQ(fake.written, text + "\r\n");
    EXPECT_GT(calls_of("write"), 2);
    expect_only_our_descriptor();
}

TEST_F(StandardDriverTest, DeviceOutputWaitsWhenTheWriteWouldBlock)
{
    // Traced through: the first write would block, so the driver waits; the next takes "he"; the
    // third would block, so it waits again; the script is then used up and the fourth write takes
    // "llo". The partial write is followed by another write with no wait in between.
    fake.writes = {{.error = EAGAIN}, {.accepts = 2}, {.error = EWOULDBLOCK}};
    open(stream_direction::output, device_output_driver);
    write_text(stream, "hello"_cp866);
    finish_write(stream);
    EXPECT_EQ(pending_io_error, io_error::none);
    EXPECT_EQ(fake.written, "hello");
    EXPECT_EQ(fake.calls,
              (std::vector<std::string>{"write", "ppoll", "write", "write", "ppoll", "write"}));
    EXPECT_EQ(fake.poll_events, (std::vector<short>{POLLOUT, POLLOUT}));
    EXPECT_TRUE(same_signals(fake.blocked, caller_mask()));
}

TEST_F(StandardDriverTest, InterruptedWriteIsRetriedWhenNoBreakIsPending)
{
    for (const output_kind& kind : output_kinds) {
        SCOPED_TRACE(kind.what);
        reset();
        // Two interruptions and then an unscripted write that takes everything make three calls.
        // With no break raised, no byte may be lost in any of the three drivers.
        fake.writes = {{.error = EINTR}, {.error = EINTR}};
        open(stream_direction::output, *kind.driver);
        write_text(stream, "abc"_cp866);
        EXPECT_EQ(close_stream(stream), io_error::none);
        EXPECT_EQ(fake.written, "abc");
        EXPECT_EQ(calls_of("write"), 3);
    }
}

TEST_F(StandardDriverTest, InterruptedWriteWithABreakPendingEndsTheTransfer)
{
    // A break during the write: what is left is dropped, and the break is no
    // error. A pipe, device or terminal is not written after a break at all
    // (it might make the end wait); a regular file never waits, so what it
    // still buffers goes out.
    struct break_case {
        const char* what;
        const stream_driver* driver;
        // Whether the flag is already up before the text is written, as opposed to being raised by
        // a scripted write.
        bool break_before;
        std::deque<write_step> writes;
        std::string written;
        int write_calls;
    };
    // In the first row the write takes "a" as the break arrives, so "bc" is dropped after one
    // call. A write interrupted by the break is not retried even on a disk file; the last row
    // differs because its write is not interrupted and takes all of "abc".
    const break_case cases[] = {
        {"device, break during the write",
         &device_output_driver,
         false,
         {{.accepts = 1, .raises_break = true}},
         "a",
         1},
        {"device, interrupted by the break",
         &device_output_driver,
         false,
         {{.error = EINTR, .raises_break = true}},
         "",
         1},
        {"terminal, interrupted by the break",
         &terminal_output_driver,
         false,
         {{.error = EINTR, .raises_break = true}},
         "",
         1},
        {"device, break before", &device_output_driver, true, {}, "", 0},
        {"terminal, break before", &terminal_output_driver, true, {}, "", 0},
        {"disk file, interrupted by the break",
         &disk_file_output_driver,
         false,
         {{.error = EINTR, .raises_break = true}},
         "",
         1},
        {"disk file, break before", &disk_file_output_driver, true, {}, "abc", 1},
    };
    for (const break_case& item : cases) {
        SCOPED_TRACE(item.what);
        reset();
        // Must come after reset(), which clears the flag.
        break_flag = item.break_before ? interrupt_break : no_break;
        fake.writes = item.writes;
        open(stream_direction::output, *item.driver);
        write_text(stream, "abc"_cp866);
        EXPECT_EQ(close_stream(stream), io_error::none);
        EXPECT_EQ(fake.written, item.written);
        EXPECT_EQ(calls_of("write"), item.write_calls);
    }
}

TEST_F(StandardDriverTest, WriteThatWouldBlockWaitsUnlessABreakIsPending)
{
    // A write that would block waits in the guarded wait; a break that comes
    // during that wait ends it, and nothing more is written.
    fake.writes = {{.error = EAGAIN}};
    // The interrupted wait and the raised flag arrive together. Were the break overlooked, the
    // driver would wait or write again, and either would lengthen the list of calls below.
    fake.polls = {{.result = -1, .error = EINTR, .raises_break = true}};
    EXPECT_EQ(write_descriptor(descriptor, reinterpret_cast<const std::uint8_t*>("abc"), 3),
              io_error::none);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"write", "ppoll"}));
    EXPECT_EQ(fake.written, "");
    EXPECT_TRUE(same_signals(fake.blocked, caller_mask()));
}

TEST_F(StandardDriverTest, FailedWritesOnADiskFileGiveTheirErrorNumbers)
{
    struct write_failure {
        const char* what;
        write_step step;
        std::uint16_t error;
    };
    // A disk file that takes less than it was given counts as full, even when it took 5 bytes,
    // whereas a device or terminal just goes on with the rest. The other rows keep their own
    // numbers: EIO gives 160 and EBADF gives 6.
    const write_failure cases[] = {
        {"short write", {.accepts = 5}, io_error::disk_full},
        {"nothing written", {.accepts = 0}, io_error::disk_full},
        {"ENOSPC", {.error = ENOSPC}, io_error::disk_full},
        {"EFBIG", {.error = EFBIG}, io_error::disk_full},
        {"EDQUOT", {.error = EDQUOT}, io_error::disk_full},
        {"EIO", {.error = EIO}, 160},
        {"EBADF", {.error = EBADF}, 6},
    };
    for (const write_failure& item : cases) {
        SCOPED_TRACE(item.what);
        reset();
        // Only the first write fails. A driver that wrongly tried again would meet the unscripted
        // default, succeed, and leave no error pending.
        fake.writes = {item.step};
        open(stream_direction::output, disk_file_output_driver);
        // A full buffer is handed on inside the statement: the error is pending.
        write_text(stream, view_of(numbered_bytes(stream_buffer_size)));
        EXPECT_EQ(pending_io_error, item.error);
        expect_only_our_descriptor();
    }
}

TEST_F(StandardDriverTest, DeviceThatTakesNothingIsAWriteFault)
{
    // The same answer on a disk file means a full disk; on a device it is a write fault. Retrying
    // would succeed here, since later writes take everything, so the error also shows that the
    // driver gave up.
    fake.writes = {{.accepts = 0}};
    open(stream_direction::output, device_output_driver);
    write_text(stream, "abc"_cp866);
    end_line(stream);
    EXPECT_EQ(pending_io_error, 160);
}

TEST_F(StandardDriverTest, TerminalOutputShowsControlsAsGlyphsAndWritesEverything)
{
    // The converted text is 21 bytes of UTF-8, three for the arrow and two for each Cyrillic
    // letter, so pieces of at most five can end inside a character. The output must still join up
    // whole.
    fake.write_limit = 5;
    open(stream_direction::output, terminal_output_driver);
    write_text(stream, view_of("\x1B[2J"));
    write_text(stream, "Привет"_cp866);
    write_char(stream, '\a');
    end_line(stream);
    EXPECT_EQ(pending_io_error, io_error::none);
    // The escape byte comes out as an arrow, so the sequence cannot clear the screen, while the
    // bell and the CR LF of the line end pass through unchanged.
    EXPECT_EQ(fake.written, "←[2JПривет\a\r\n");
    EXPECT_EQ(fake.written.find('\x1B'), std::string::npos);
    EXPECT_GT(calls_of("write"), 1);
    expect_only_our_descriptor();
}

// ---------------------------------------------------------------------------
// Error numbers

TEST(ErrorNumberFor, SystemErrorsBecomeRunTimeErrorNumbers)
{
    struct error_case {
        const char* what;
        int error;
        bool writing;
        std::uint16_t number;
    };
    // The direction matters for EIO, which gives 160 when writing and 161 when reading. EBADF and
    // EINVAL are listed both ways to pin that it makes no difference to them.
    const error_case cases[] = {
        {"EBADF", EBADF, false, 6},       {"EBADF", EBADF, true, 6},
        {"EACCES", EACCES, true, 5},      {"EPERM", EPERM, false, 5},
        {"ENOSPC", ENOSPC, true, 101},    {"EFBIG", EFBIG, true, 101},
        {"EDQUOT", EDQUOT, true, 101},    {"EIO writing", EIO, true, 160},
        {"EIO reading", EIO, false, 161}, {"EPIPE", EPIPE, true, 160},
        {"ENXIO", ENXIO, false, 152},     {"ENODEV", ENODEV, true, 152},
        {"EINVAL", EINVAL, false, 162},   {"EINVAL", EINVAL, true, 162},
    };
    for (const error_case& item : cases) {
        SCOPED_TRACE(std::string(item.what) + (item.writing ? " writing" : " reading"));
        EXPECT_EQ(error_number_for(item.error, item.writing), item.number);
    }
}

TEST_F(StandardDriverTest, FailureIsReportedAsAReadOrAWriteFault)
{
    fake.reads = {{.error = EIO}};
    open(stream_direction::input, file_input_driver);
    EXPECT_EQ(read_integer(stream), 0);
    EXPECT_EQ(pending_io_error, 161);

    // Needed between the halves: the 161 of the failed read would otherwise still be pending when
    // the write is checked.
    reset();
    fake.writes = {{.error = EIO}};
    open(stream_direction::output, device_output_driver);
    end_line(stream);
    EXPECT_EQ(pending_io_error, 160);
}

// ---------------------------------------------------------------------------
// Input and the wait

TEST_F(StandardDriverTest, StreamInputWaitsWithTheBreakSignalsLetThrough)
{
    // No poll step is scripted, so the wait is ready at once. A stream driver waits before it
    // reads, unlike the file driver, which reads straight away.
    fake.reads = {{"42\r\n"}};
    open(stream_direction::input, stream_input_driver);
    EXPECT_EQ(read_integer(stream), 42);
    EXPECT_EQ(pending_io_error, io_error::none);
    ASSERT_EQ(fake.calls, (std::vector<std::string>{"ppoll", "read"}));
    EXPECT_EQ(fake.poll_events, std::vector<short>{POLLIN});
    EXPECT_EQ(fake.poll_timeouts, std::vector<int>{-1});
    expect_only_our_descriptor();

    const sigset_t& during_wait = fake.poll_masks[0];
    const sigset_t& before_wait = fake.blocked_during_poll[0];
    for (const int signal : break_signals) {
        SCOPED_TRACE(signal);
        EXPECT_FALSE(has(during_wait, signal));
        // Blocked until the wait, so one arriving just before it is not lost.
        EXPECT_TRUE(has(before_wait, signal));
    }
    // Only the break signals are let through. SIGUSR1, which the caller blocked, stays blocked
    // during the wait, while SIGTERM, blocked by the caller too, is opened for it.
    EXPECT_TRUE(has(during_wait, SIGUSR1));
    EXPECT_TRUE(same_signals(fake.blocked, caller_mask()));
}

TEST_F(StandardDriverTest, BreakEndsTheWaitForInput)
{
    struct wait_case {
        const char* what;
        const stream_driver* driver;
        bool break_before;
        std::deque<poll_step> polls;
        std::deque<read_step> reads;
        std::vector<std::string> calls;
        std::int32_t value;
        std::uint16_t error;
    };
    // An empty `reads` is itself a check, as any read would then fail the test. After an
    // interruption without a break the stream driver goes back to ppoll before reading again. The
    // file driver does not look at the flag first: it reads, and the break counts once the read is
    // interrupted; it waits only after EAGAIN.
    const wait_case cases[] = {
        {"break flagged before the wait",
         &stream_input_driver,
         true,
         {},
         {},
         {},
         0,
         io_error::none},
        {"break during the wait",
         &stream_input_driver,
         false,
         {{.result = -1, .error = EINTR, .raises_break = true}},
         {},
         {"ppoll"},
         0,
         io_error::none},
        {"wait interrupted without a break",
         &stream_input_driver,
         false,
         {{.result = -1, .error = EINTR}},
         {{"42\r\n"}},
         {"ppoll", "ppoll", "read"},
         42,
         io_error::none},
        {"break during the read",
         &stream_input_driver,
         false,
         {},
         {{.error = EINTR, .raises_break = true}},
         {"ppoll", "read"},
         0,
         io_error::none},
        {"read interrupted without a break",
         &stream_input_driver,
         false,
         {},
         {{.error = EINTR}, {"42\r\n"}},
         {"ppoll", "read", "ppoll", "read"},
         42,
         io_error::none},
        {"regular file", &file_input_driver, false, {}, {{"42\r\n"}}, {"read"}, 42, io_error::none},
        {"regular file interrupted by a break",
         &file_input_driver,
         true,
         {},
         {{.error = EINTR}},
         {"read"},
         0,
         io_error::none},
        {"non-blocking file",
         &file_input_driver,
         false,
         {},
         {{.error = EAGAIN}, {"42\r\n"}},
         {"read", "ppoll", "read"},
         42,
         io_error::none},
    };
    for (const wait_case& item : cases) {
        SCOPED_TRACE(item.what);
        reset();
        break_flag = item.break_before ? interrupt_break : no_break;
        fake.polls = item.polls;
        fake.reads = item.reads;
        open(stream_direction::input, *item.driver);
        EXPECT_EQ(read_integer(stream), item.value);
        EXPECT_EQ(pending_io_error, item.error);
        EXPECT_EQ(fake.calls, item.calls);
        EXPECT_TRUE(same_signals(fake.blocked, caller_mask()));
    }
}

TEST_F(StandardDriverTest, KeyWaitEndsForAStopAContinueOrAResizeAndAtItsTimeLimit)
{
    // The screen's wait for keys: what its noting handlers leave ends it,
    // before ppoll or when ppoll comes back interrupted; the time limit is
    // handed to ppoll; a wait for output does not end for them.
    struct key_wait_case {
        const char* what;
        // The console flag to raise before the wait starts, or null for none.
        volatile sig_atomic_t* noted_before;
        bool key_wait;
        std::deque<poll_step> polls;
        wait_result result;
        int ppoll_calls;
    };
    // The second wait on an unrelated signal shows the loop: ppoll returns EINTR, no flag is up,
    // so it is called again and finds the descriptor ready, two calls in all. The last row raises
    // the resize flag, but with `key_wait` false the wait still calls ppoll and ends as ready.
    const key_wait_case cases[] = {
        {"resize noted before",
         &the_console.repaint_requested,
         true,
         {},
         wait_result::interrupted,
         0},
        {"stop noted before", &the_console.stop_requested, true, {}, wait_result::interrupted, 0},
        {"continue during the wait",
         nullptr,
         true,
         {{.result = -1, .error = EINTR, .notes = &the_console.continue_requested}},
         wait_result::interrupted,
         1},
        {"another signal during the wait",
         nullptr,
         true,
         {{.result = -1, .error = EINTR}, {.result = 1}},
         wait_result::ready,
         2},
        {"time limit", nullptr, true, {{.result = 0}}, wait_result::timed_out, 1},
        {"a key", nullptr, true, {{.result = 1}}, wait_result::ready, 1},
        {"break during the wait",
         nullptr,
         true,
         {{.result = -1, .error = EINTR, .raises_break = true}},
         wait_result::broken,
         1},
        {"an output wait goes on after a resize",
         &the_console.repaint_requested,
         false,
         {{.result = 1}},
         wait_result::ready,
         1},
    };
    for (const key_wait_case& item : cases) {
        SCOPED_TRACE(item.what);
        reset();
        fake.polls = item.polls;
        if (item.noted_before != nullptr)
            *item.noted_before = 1;
        // 50 ms, which fake_ppoll() notes as 50. Every ppoll call of a row must carry it, also the
        // one made after an interruption.
        const timespec limit = {0, 50 * 1000000L};
        EXPECT_EQ(wait_until_ready(descriptor, POLLIN, &limit, item.key_wait), item.result);
        EXPECT_EQ(calls_of("ppoll"), item.ppoll_calls);
        for (const int timeout : fake.poll_timeouts)
            EXPECT_EQ(timeout, 50);
        for (const sigset_t& mask : fake.poll_masks)
            for (const int signal : {SIGTSTP, SIGCONT, SIGWINCH, SIGINT})
                EXPECT_FALSE(has(mask, signal)) << signal;
        EXPECT_TRUE(same_signals(fake.blocked, caller_mask()));
        // reset() does not touch these flags, and one left up would end the next row's key wait
        // before ppoll is called.
        the_console.repaint_requested = 0;
        the_console.stop_requested = 0;
        the_console.continue_requested = 0;
    }
}

// ---------------------------------------------------------------------------
// The terminal bridge's input

TEST_F(StandardDriverTest, TypedUtf8LinesArriveAsCp866WithCrLf)
{
    // One transfer takes one read: the seven bytes of "май" and its newline become AC A0 A9 0D 0A,
    // and the second line stays in the script. The second half reads the same input through the
    // stream.
    fake.reads = {{"май\n"}, {"да\n"}};
    open(stream_direction::input, terminal_input_driver);
    ASSERT_EQ(terminal_input_driver.transfer(stream), io_error::none);
    EXPECT_EQ(buffered(), "\xAC\xA0\xA9\r\n");

    reset();
    fake.reads = {{"май\n"}, {"да\n"}};
    open(stream_direction::input, terminal_input_driver);
    EXPECT_EQ(read_line_text(), as_string("май"_cp866));
    skip_line(stream);
    EXPECT_EQ(read_line_text(), as_string("да"_cp866));
    EXPECT_EQ(pending_io_error, io_error::none);
    expect_only_our_descriptor();
}

TEST_F(StandardDriverTest, ReadOfNothingAtATerminalIsTheEndOfInputMark)
{
    // A read of 0 bytes becomes the single byte 1A in the buffer rather than an error or an empty
    // buffer.
    fake.reads = {{""}};
    open(stream_direction::input, terminal_input_driver);
    ASSERT_EQ(terminal_input_driver.transfer(stream), io_error::none);
    EXPECT_EQ(buffered(), "\x1A");

    // A character typed only in part before it is lost as '?'.
    reset();
    fake.reads = {{"ab\xD0"}, {""}};
    open(stream_direction::input, terminal_input_driver);
    EXPECT_EQ(read_line_text(), "ab?");
    EXPECT_EQ(read_integer(stream), 0);
    EXPECT_EQ(pending_io_error, io_error::none);
    // One read for the text and one for the end. The integer read afterwards gives 0 at the mark
    // without asking the terminal again; a third read would find the script empty and fail.
    EXPECT_EQ(calls_of("read"), 2);
}

TEST_F(StandardDriverTest, CharacterSplitBetweenReadsIsJoined)
{
    // The first read makes nothing; that must not look like the end of input.
    fake.reads = {{"\xD0"}, {"\xBC\n"}};
    // D0 alone is half a character and yields no output, so the transfer has to read again before
    // it returns. With BC it makes "м", AC in CP866.
    open(stream_direction::input, terminal_input_driver);
    ASSERT_EQ(terminal_input_driver.transfer(stream), io_error::none);
    EXPECT_EQ(buffered(), "\xAC\r\n");

    reset();
    // The cuts fall inside the second and third letters: D0 BC D0, then B0 D0, then B9 and the
    // newline.
    fake.reads = {{"\xD0\xBC\xD0"}, {"\xB0\xD0"}, {"\xB9\n"}};
    open(stream_direction::input, terminal_input_driver);
    EXPECT_EQ(read_line_text(), as_string("май"_cp866));
    EXPECT_EQ(pending_io_error, io_error::none);
}

TEST_F(StandardDriverTest, ConvertedInputLongerThanTheBufferIsHandedOnInParts)
{
    // Each newline grows into CR LF, so one read converts to twice the buffer's size. Two
    // transfers must each hand on a full buffer from that single read, and only the third reads
    // again and meets the end.
    fake.reads = {{std::string(stream_buffer_size, '\n')}, {""}};
    open(stream_direction::input, terminal_input_driver);
    std::string delivered;
    for (int part = 0; part < 2; ++part) {
        SCOPED_TRACE(part);
        ASSERT_EQ(terminal_input_driver.transfer(stream), io_error::none);
        EXPECT_EQ(stream.count, stream_buffer_size);
        EXPECT_EQ(calls_of("read"), 1);
        delivered += buffered();
    }
    std::string line_ends;
    for (std::size_t line = 0; line < stream_buffer_size; ++line)
        line_ends += "\r\n";
    EXPECT_EQ(delivered, line_ends);
    ASSERT_EQ(terminal_input_driver.transfer(stream), io_error::none);
    EXPECT_EQ(buffered(), "\x1A");
}

TEST_F(StandardDriverTest, EveryTypedEmptyLineIsReadThroughTheStream)
{
    // The same expansion seen through the line routines. The 7 after the empty lines shows that
    // none was lost or doubled where the buffer was refilled.
    fake.reads = {{std::string(stream_buffer_size, '\n')}, {"7\n"}};
    open(stream_direction::input, terminal_input_driver);
    for (std::size_t line = 0; line < stream_buffer_size; ++line) {
        ASSERT_EQ(read_line_text(), "");
        skip_line(stream);
    }
    EXPECT_EQ(read_integer(stream), 7);
    EXPECT_EQ(pending_io_error, io_error::none);
}

// ---------------------------------------------------------------------------
// The check after a statement

TEST(CheckIo, ABreakThatCameBetweenTwoStatementsEndsTheProgramAtTheNextCheck)
{
    // No driver saw it: only the flag tells, and the check acts on it, also
    // over an error of the same statement.
    for (const std::uint16_t pending : {io_error::none, io_error::invalid_number}) {
        SCOPED_TRACE(pending);
        // EXPECT_EXIT runs the statement in a child process, so the flag and the error set inside
        // do not reach this process or the tests after it.
        EXPECT_EXIT(
            {
                pending_io_error = pending;
                break_flag = interrupt_break;
                check_io();
            },
            testing::ExitedWithCode(255), "");
    }
    // The counterpart without a break: the pending error itself becomes the exit code, here 106,
    // which proves that the 255 above came from the flag.
    EXPECT_EXIT(
        {
            pending_io_error = io_error::invalid_number;
            check_io();
        },
        testing::ExitedWithCode(106), "");
}

}  // namespace
