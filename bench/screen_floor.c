/*
 * The floor the screen program array_sum is measured against: the same
 * terminal work with no C library at all (x86-64 Linux), written for the
 * benchmark. It opens /dev/tty, takes raw mode, installs the same signal
 * handlers (breaks and resizes noted, every other ending signal put back to
 * the saved settings and then taken again by its default), keeps the break
 * signals blocked except inside ppoll, clears the screen and writes the
 * prompt in one write, and then reads one key per read and answers each with
 * one write: a character's echo, or for an Enter the line end and the next
 * prompt; after the last number the listing in one write per field, the
 * line end and the sum line. On SIGWINCH it paints the screen anew at the
 * new size, as a minimal renderer would: clear, each row up to its last
 * non-blank character, rows apart by CR LF, the cursor put back.
 *
 *   gcc -O2 -static -nostdlib -ffreestanding -fno-stack-protector -fno-pie -no-pie \
 *       bench/screen_floor.c -o screen_floor
 */
#include "bare_start.h"

enum {
    sys_read = 0,
    sys_write = 1,
    sys_open = 2,
    sys_ioctl = 16,
    sys_rt_sigaction = 13,
    sys_rt_sigprocmask = 14,
    sys_rt_sigreturn = 15,
    sys_getpid = 39,
    sys_kill = 62,
    sys_ppoll = 271,
    sys_exit_group = 231,
};

static long system_call(long number, long a, long b, long c, long d, long e)
{
    long result;
    register long r10 __asm__("r10") = d;
    register long r8 __asm__("r8") = e;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                     : "rcx", "r11", "memory");
    return result;
}

/* ---- the terminal ------------------------------------------------------- */

struct kernel_termios {
    unsigned iflag, oflag, cflag, lflag;
    unsigned char line, cc[19];
};
struct window_size {
    unsigned short rows, columns, x_pixels, y_pixels;
};
enum { tcgets = 0x5401, tcsetsf = 0x5404, tiocgwinsz = 0x5413 };
enum { open_flags = 02 | 0400 | 02000000 | 04000 }; /* O_RDWR|O_NOCTTY|O_CLOEXEC|O_NONBLOCK */

static int terminal = -1;
static struct kernel_termios saved;

static void put_bytes(const void* bytes, size_t length)
{
    const char* at = bytes;
    while (length > 0) {
        const long done = system_call(sys_write, terminal, (long)at, (long)length, 0, 0);
        if (done == -4 /* EINTR */ || done == -11 /* EAGAIN */)
            continue;
        if (done <= 0)
            return;
        at += done;
        length -= (size_t)done;
    }
}

static void restore_terminal(void)
{
    system_call(sys_ioctl, terminal, tcsetsf, (long)&saved, 0, 0);
}

_Noreturn static void end(int status)
{
    restore_terminal();
    for (;;)
        system_call(sys_exit_group, status, 0, 0, 0, 0);
}

/* ---- signals ------------------------------------------------------------ */

struct kernel_sigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)(void);
    unsigned long mask;
};
enum { sa_restorer = 0x04000000, sa_resethand = 0x80000000u, sig_block = 0, sig_setmask = 2 };
enum {
    sigint = 2,
    sigquit = 3,
    sigterm = 15,
    sighup = 1,
    sigwinch = 28,
    sigkill = 9,
    sigstop = 19
};

void restore_signal_frame(void);
__asm__(".text\n"
        "restore_signal_frame:\n"
        "    mov $15, %eax\n"
        "    syscall\n");

static volatile int break_arrived, resize_arrived;

static void note_break(int signal) { break_arrived = signal; }
static void note_resize(int signal) { resize_arrived = signal; }

/* Any other ending signal: the terminal back as it was, then the signal's own
   default (the handler was reset on entry), taken again. */
static void end_by_signal(int signal)
{
    restore_terminal();
    system_call(sys_kill, system_call(sys_getpid, 0, 0, 0, 0, 0), signal, 0, 0, 0);
}

static void install(int signal, void (*handler)(int), unsigned long flags)
{
    struct kernel_sigaction action = {handler, flags | sa_restorer, restore_signal_frame, 0};
    system_call(sys_rt_sigaction, signal, (long)&action, 0, 8, 0);
}

static unsigned long signal_bit(int signal) { return 1ul << (signal - 1); }

static void take_over_signals(void)
{
    static const char keep_default[] = {17, 18, 19, 20, 21,
                                        22, 23, 28}; /* CHLD CONT STOP TSTP TTIN TTOU URG WINCH */
    for (int signal = 1; signal <= 64; ++signal) {
        int skip = signal == sigkill || signal == sigstop || signal == 13 || signal == 25;
        for (unsigned index = 0; index < sizeof keep_default; ++index)
            skip |= keep_default[index] == signal;
        if (!skip)
            install(signal, end_by_signal, sa_resethand);
    }
    install(sigint, note_break, 0);
    install(sigquit, note_break, 0);
    install(sigterm, note_break, 0);
    install(sighup, note_break, 0);
    install(sigwinch, note_resize, 0);
    const unsigned long blocked = signal_bit(sigint) | signal_bit(sigquit) | signal_bit(sigterm) |
                                  signal_bit(sighup) | signal_bit(sigwinch);
    system_call(sys_rt_sigprocmask, sig_block, (long)&blocked, 0, 8, 0);
}

/* ---- what the screen shows: the whole text written, for a repaint ------- */

enum { transcript_capacity = 1 << 16, output_capacity = 1 << 17 };
static char transcript[transcript_capacity];
static unsigned transcript_length;
static char output[output_capacity];
static unsigned output_length;

static void put(const char* text, unsigned length)
{
    for (unsigned index = 0; index < length; ++index) {
        if (transcript_length < transcript_capacity)
            transcript[transcript_length++] = text[index];
        if (output_length < output_capacity)
            output[output_length++] = text[index];
    }
}

static void put_text(const char* text)
{
    unsigned length = 0;
    while (text[length] != 0)
        ++length;
    put(text, length);
}

static void send(void)
{
    put_bytes(output, output_length);
    output_length = 0;
}

static unsigned decimal(long value, char* into)
{
    char digits[24];
    unsigned count = 0;
    const int negative = value < 0;
    unsigned long magnitude = negative ? (unsigned long)-value : (unsigned long)value;
    do {
        digits[count++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    unsigned length = 0;
    if (negative)
        into[length++] = '-';
    while (count > 0)
        into[length++] = digits[--count];
    return length;
}

static void put_number(long value, unsigned width)
{
    char digits[24];
    const unsigned length = decimal(value, digits);
    for (unsigned pad = length; pad < width; ++pad)
        put(" ", 1);
    put(digits, length);
}

static void send_raw(const char* text, unsigned length)
{
    for (unsigned index = 0; index < length && output_length < output_capacity; ++index)
        output[output_length++] = text[index];
}

/* The rows of the transcript at a width, as a screen wraps and scrolls it;
   the last `rows` of them painted from a clear, each to its last non-blank. */
enum { row_capacity = transcript_capacity + 1 };
static unsigned row_start[row_capacity], row_length[row_capacity];

static void repaint(unsigned columns, unsigned rows)
{
    unsigned count = 1, column = 0;
    row_start[0] = 0;
    row_length[0] = 0;
    for (unsigned at = 0; at < transcript_length; ++at) {
        const char byte = transcript[at];
        if (byte == '\r') {
            column = 0;
            continue;
        }
        if (byte != '\n') {
            if (column == 0)
                row_start[count - 1] = at;
            row_length[count - 1] = ++column;
            if (column < columns)
                continue;
        }
        /* A line feed, or a wrap after the last column: a new row. */
        row_start[count] = at + 1;
        row_length[count] = 0;
        ++count;
        column = 0;
    }
    const unsigned first = count > rows ? count - rows : 0;
    send_raw("\x1b[0m\x1b[H\x1b[2J", 11);
    unsigned last_end = 0;
    for (unsigned row = first; row < count; ++row) {
        unsigned length = row_length[row];
        while (length > 0 && transcript[row_start[row] + length - 1] == ' ')
            --length;
        if (row > first)
            send_raw("\r\n", 2);
        send_raw(transcript + row_start[row], length);
        last_end = length;
    }
    if (column != last_end) {
        char place[32];
        unsigned length = 0;
        place[length++] = 0x1b;
        place[length++] = '[';
        length += decimal(count - first, place + length);
        place[length++] = ';';
        length += decimal(column + 1, place + length);
        place[length++] = 'H';
        send_raw(place, length);
    }
    put_bytes(output, output_length);
    output_length = 0;
}

/* ---- keys ----------------------------------------------------------------- */

struct poll_descriptor {
    int descriptor;
    short events, returned;
};

/* The next key; on a resize the screen is painted anew first. */
static int next_key(void)
{
    static unsigned char keys[64];
    static unsigned count, at;
    for (;;) {
        if (at < count)
            return keys[at++];
        if (break_arrived)
            end(255);
        if (resize_arrived) {
            resize_arrived = 0;
            struct window_size size;
            if (system_call(sys_ioctl, terminal, tiocgwinsz, (long)&size, 0, 0) == 0)
                repaint(size.columns, size.rows);
        }
        struct poll_descriptor wanted = {terminal, 1 /* POLLIN */, 0};
        const unsigned long open_mask = 0;
        if (system_call(sys_ppoll, (long)&wanted, 1, 0, (long)&open_mask, 8) < 0)
            continue;
        const long got = system_call(sys_read, terminal, (long)keys, sizeof keys, 0, 0);
        if (got == 0)
            end(1);
        if (got > 0) {
            count = (unsigned)got;
            at = 0;
        }
    }
}

/* A line of at most 126 characters, echoed key by key; BS and DEL erase. */
static long read_number(void)
{
    char line[128];
    unsigned length = 0;
    for (;;) {
        const int key = next_key();
        if (key == '\r' || key == '\n')
            break;
        if ((key == 8 || key == 127) && length > 0) {
            --length;
            transcript_length = transcript_length > 0 ? transcript_length - 1 : 0;
            put_bytes("\b \b", 3);
        } else if (key >= 32 && key != 127 && length < 126) {
            line[length++] = (char)key;
            put(line + length - 1, 1);
            send();
        }
    }
    put("\r\n", 2);
    long value = 0;
    int negative = 0;
    unsigned at = 0;
    while (at < length && line[at] == ' ')
        ++at;
    if (at < length && (line[at] == '-' || line[at] == '+'))
        negative = line[at++] == '-';
    for (; at < length && line[at] >= '0' && line[at] <= '9'; ++at)
        value = value * 10 + (line[at] - '0');
    return negative ? -value : value;
}

static short values[32768];

int main(void)
{
    terminal = (int)system_call(sys_open, (long)"/dev/tty", open_flags, 0, 0, 0);
    if (terminal < 0 || system_call(sys_ioctl, terminal, tcgets, (long)&saved, 0, 0) != 0)
        for (;;)
            system_call(sys_exit_group, 1, 0, 0, 0, 0);
    take_over_signals();
    struct kernel_termios raw = saved;
    raw.iflag &= ~(0x1u | 0x2u | 0x8u | 0x20u | 0x40u | 0x80u | 0x100u | 0x400u);
    raw.oflag &= ~0x1u;
    raw.lflag &= ~(0x8u | 0x40u | 0x2u | 0x1u | 0x8000u);
    raw.cflag = (raw.cflag & ~(0x30u | 0x100u)) | 0x30u;
    raw.cc[6] = 1;
    raw.cc[5] = 0;
    system_call(sys_ioctl, terminal, tcsetsf, (long)&raw, 0, 0);

    send_raw("\x1b[0m\x1b[H\x1b[2J", 11);
    put_text(" N = ");
    send();
    const long count = read_number();
    for (long index = 1; index <= count && index < 32768; ++index) {
        put_text("A [ ");
        put_number(index, 0);
        put_text(" ] = ");
        send();
        values[index] = (short)read_number();
    }
    short sum = 0;
    for (long index = 1; index <= count && index < 32768; ++index) {
        put_number(values[index], 4);
        send();
        sum = (short)(sum + values[index]);
    }
    put("\r\n", 2);
    send();
    put_text("S= ");
    put_number(sum, 0);
    put("\r\n", 2);
    send();
    read_number();
    send();
    end(0);
}
