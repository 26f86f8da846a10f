/*
 * The floors the exercise programs are measured against: one program's
 * dialogue done with nothing but read(2) and write(2), in plain C.
 *
 * It does what the console layer has to do and nothing more: the same
 * signal set-up, fstat of descriptors 0 and 1 (isatty only for a character
 * device), input in reads of at most 128 bytes into one buffer, and output in
 * one 128-byte buffer that goes out at the end of every statement when
 * descriptor 1 is no regular file, and only when full or at the end when it
 * is one. A line is skipped by looking for its CR (and a Ctrl-Z before it)
 * with memchr. At the end the process just exits: the kernel drops the
 * signal dispositions itself. So its system calls are the ones the real
 * program cannot do without, and its time and memory are what a static C
 * program needs for the same dialogue.
 *
 * One source, one dialogue per build, with the C library of the build
 * (static glibc: gcc; static musl: musl-gcc), from the project's folder:
 *   gcc -O2 -static -I. -DFLOOR_SEASON bench/floor.c -o floor_season
 * and likewise FLOOR_WEEKDAY, FLOOR_SIGN_CHOICE, FLOOR_SUMMER_MONTH,
 * FLOOR_GREETING. The greeting floor also serves to skip a long first line:
 * it reads it through in 128-byte reads, as skipping a line must.
 *
 * With FLOOR_NO_C_LIBRARY it is the physical floor (x86-64 only): no C
 * library at all (floor_bare.h: its own _start and raw system calls), and no
 * set-up, only the dialogue's reads and writes and the exit. It cannot ask
 * what descriptor 1 is, so FLOOR_OUTPUT_TO_FILE tells it:
 *   gcc -O2 -static -nostdlib -ffreestanding -fno-stack-protector -I. \
 *       -DFLOOR_NO_C_LIBRARY [-DFLOOR_OUTPUT_TO_FILE] -DFLOOR_WEEKDAY bench/floor.c
 */
#if defined(FLOOR_NO_C_LIBRARY)
#include "bench/floor_bare.h"
#else
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if defined(FLOOR_SEASON) + defined(FLOOR_WEEKDAY) + defined(FLOOR_SIGN_CHOICE) +                  \
        defined(FLOOR_SUMMER_MONTH) + defined(FLOOR_GREETING) !=                                   \
    1
#error                                                                                             \
    "define exactly one of FLOOR_SEASON, FLOOR_WEEKDAY, FLOOR_SIGN_CHOICE, FLOOR_SUMMER_MONTH, FLOOR_GREETING"
#endif

enum { buffer_size = 128, line_capacity = 255, token_capacity = 32 };
enum { cr = 13, lf = 10, ctrl_z = 26, blank = 32 };

static volatile sig_atomic_t break_arrived;

#if !defined(FLOOR_NO_C_LIBRARY)
/* ---- signals ---------------------------------------------------------- */

#define COUNT_OF(array) (sizeof(array) / sizeof((array)[0]))

static const int caught[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
static const int ignored[] = {SIGPIPE, SIGXFSZ};

static void note_break(int signal_number)
{
    (void)signal_number;
    break_arrived = 1;
}

static void take_over_signals(void)
{
    struct sigaction catching;
    memset(&catching, 0, sizeof catching);
    catching.sa_handler = note_break;
    sigfillset(&catching.sa_mask);
    for (unsigned i = 0; i < COUNT_OF(caught); ++i) {
        struct sigaction saved;
        sigaction(caught[i], &catching, &saved);
        if (caught[i] != SIGTERM && saved.sa_handler == SIG_IGN)
            sigaction(caught[i], &saved, 0);
    }
    struct sigaction ignoring;
    memset(&ignoring, 0, sizeof ignoring);
    ignoring.sa_handler = SIG_IGN;
    for (unsigned i = 0; i < COUNT_OF(ignored); ++i)
        sigaction(ignored[i], &ignoring, 0);
}

/* ---- descriptors -------------------------------------------------------- */

/* 1 for a regular file, 0 otherwise; isatty only where the console layer
   asks it too, for a character device. */
static int is_regular_file(int descriptor)
{
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        return 0;
    if (S_ISREG(status.st_mode))
        return 1;
    if (S_ISCHR(status.st_mode))
        (void)isatty(descriptor);
    return 0;
}
#endif

static unsigned char in[buffer_size];
static unsigned in_position, in_count;

static unsigned char out[buffer_size];
static unsigned out_count;
static int out_to_file;

static void hand_on(void)
{
    const unsigned char* bytes = out;
    size_t left = out_count;
    out_count = 0;
    while (left > 0) {
        const ssize_t written = write(1, bytes, left);
        if (written <= 0)
            return;
        bytes += written;
        left -= (size_t)written;
    }
}

static void put(const void* bytes, unsigned length)
{
    const unsigned char* from = bytes;
    for (unsigned i = 0; i < length; ++i) {
        out[out_count++] = from[i];
        if (out_count == buffer_size)
            hand_on();
    }
}

static void end_statement(void)
{
    if (!out_to_file && out_count > 0)
        hand_on();
}

static void end_line(void)
{
    put("\r\n", 2);
    end_statement();
}

static int byte_available(void)
{
    if (in_position < in_count)
        return 1;
    in_position = 0;
    in_count = 0;
    const ssize_t got = read(0, in, buffer_size);
    if (got > 0)
        in_count = (unsigned)got;
    return in_count > 0;
}

_Noreturn static void finish(int exit_code)
{
    if (out_count > 0)
        hand_on();
    _exit(exit_code);
}

static void check(void)
{
    if (break_arrived)
        finish(255);
}

#if defined(FLOOR_SEASON) || defined(FLOOR_GREETING)
/* The current line up to its CR (or Ctrl-Z), at most `capacity` bytes. */
static unsigned read_line(unsigned char* text, unsigned capacity)
{
    unsigned length = 0;
    while (length < capacity && byte_available()) {
        const unsigned char byte = in[in_position];
        if (byte == cr || byte == ctrl_z)
            break;
        text[length++] = byte;
        ++in_position;
    }
    return length;
}
#endif

static void skip_line(void)
{
    while (byte_available()) {
        const unsigned char* from = in + in_position;
        const unsigned left = in_count - in_position;
        const unsigned char* stop = memchr(from, cr, left);
        const unsigned char* mark =
            memchr(from, ctrl_z, stop != 0 ? (unsigned)(stop - from) : left);
        if (mark != 0) {
            in_position += (unsigned)(mark - from);
            break;
        }
        if (stop == 0) {
            in_position = in_count;
            continue;
        }
        in_position += (unsigned)(stop - from) + 1;
        if (byte_available() && in[in_position] == lf)
            ++in_position;
        break;
    }
}

#if !defined(FLOOR_SEASON) && !defined(FLOOR_GREETING)
/* Blanks and control bytes skipped, then a token of at most 32 bytes: an
   optional sign, an optional `$` for hexadecimal, digits. Its value is kept
   by its low 16 bits; a token that is no number counts as 0. */
static short read_number(void)
{
    int left = byte_available();
    while (left && in[in_position] <= blank && in[in_position] != ctrl_z) {
        ++in_position;
        left = byte_available();
    }
    unsigned char token[token_capacity];
    unsigned length = 0;
    while (left && length < token_capacity && in[in_position] > blank) {
        token[length++] = in[in_position++];
        left = length < token_capacity && byte_available();
    }
    unsigned at = 0, base = 10;
    int negative = 0;
    if (at < length && (token[at] == '+' || token[at] == '-'))
        negative = token[at++] == '-';
    if (at < length && token[at] == '$') {
        base = 16;
        ++at;
    }
    if (at == length)
        return 0;
    const unsigned long long limit = base == 16 ? 0xFFFFFFFFu
                                     : negative ? 0x80000000u
                                                : 0x7FFFFFFFu;
    unsigned long long magnitude = 0;
    for (; at < length; ++at) {
        const unsigned char c = token[at];
        unsigned digit = c >= '0' && c <= '9'   ? c - '0' + 0u
                         : c >= 'A' && c <= 'F' ? c - 'A' + 10u
                         : c >= 'a' && c <= 'f' ? c - 'a' + 10u
                                                : 99u;
        if (digit >= base)
            return 0;
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            return 0;
    }
    unsigned bits = (unsigned)magnitude;
    if (negative)
        bits = 0u - bits;
    return (short)(unsigned short)bits;
}
#endif

#if defined(FLOOR_SIGN_CHOICE)
static void put_number(int value)
{
    unsigned magnitude = value < 0 ? 0u - (unsigned)value : (unsigned)value;
    char digits[11];
    unsigned start = sizeof digits;
    do {
        digits[--start] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[--start] = '-';
    put(digits + start, (unsigned)(sizeof digits - start));
}
#endif

#define TEXT(literal) literal, (unsigned)(sizeof literal - 1)

/* ---- the dialogues (texts in code page 866) ----------------------------- */

#if defined(FLOOR_SEASON)
struct name {
    const char* bytes;
    unsigned length;
};

static const struct name seasons[4] = {
    {TEXT("\xa7\xa8\xac\xa0")},     /* зима */
    {TEXT("\xa2\xa5\xe1\xad\xa0")}, /* весна */
    {TEXT("\xab\xa5\xe2\xae")},     /* лето */
    {TEXT("\xae\xe1\xa5\xad\xec")}, /* осень */
};

static const struct name months[12] = {
    {TEXT("\xef\xad\xa2\xa0\xe0\xec")},         /* январь */
    {TEXT("\xa4\xa5\xaa\xa0\xa1\xe0\xec")},     /* декабрь */
    {TEXT("\xe4\xa5\xa2\xe0\xa0\xab\xec")},     /* февраль */
    {TEXT("\xac\xa0\xe0\xe2")},                 /* март */
    {TEXT("\xa0\xaf\xe0\xa5\xab\xec")},         /* апрель */
    {TEXT("\xac\xa0\xa9")},                     /* май */
    {TEXT("\xa8\xee\xad\xec")},                 /* июнь */
    {TEXT("\xa8\xee\xab\xec")},                 /* июль */
    {TEXT("\xa0\xa2\xa3\xe3\xe1\xe2")},         /* август */
    {TEXT("\xe1\xa5\xad\xe2\xef\xa1\xe0\xec")}, /* сентябрь */
    {TEXT("\xae\xaa\xe2\xef\xa1\xe0\xec")},     /* октябрь */
    {TEXT("\xad\xae\xef\xa1\xe0\xec")},         /* ноябрь */
};

static void dialogue(void)
{
    unsigned char month[line_capacity];

    put(TEXT("\x82\xa2\xa5\xa4\xa8\x20\xab\xee\xa1\xae\xa9\x20\xac\xa5\xe1\xef\xe6\x20\xa3\xae\xa4"
             "\xa0\x3f"));
    end_statement(); /* Введи любой месяц года? */
    check();

    const unsigned length = read_line(month, line_capacity);
    skip_line();
    check();

    const struct name* season = 0;
    for (int i = 0; i < 12 && season == 0; ++i)
        if (months[i].length == length && memcmp(months[i].bytes, month, length) == 0)
            season = &seasons[i / 3];
    if (season != 0) {
        put(season->bytes, season->length);
        end_statement();
        check();
    }

    end_line();
    check();

    if (season == 0) {
        put(TEXT("\xe2\xeb\x20\xae\xe8\xa8\xa1\xe1\xef\x2c\x20\xaf\xae\xa2\xe2\xae\xe0\xa8\x20\xaf"
                 "\xae\xaf\xeb\xe2\xaa\xe3"));
        end_line(); /* ты ошибся, повтори попытку */
        check();
    }

    skip_line();
    check();
}
#endif

#if defined(FLOOR_WEEKDAY) || defined(FLOOR_SUMMER_MONTH)
static void dialogue(void)
{
#if defined(FLOOR_WEEKDAY)
    static const char* const names[7] = {"NONDAY", "TUESDAY",  "WEDNESDAY", "THURSDAY",
                                         "FRIDAY", "SATURDAY", "SANDAY"};
    static const char prompt[] = "S=";
    const int last = 7;
#else
    static const char* const names[3] = {"ijun", "ijul", "awgust"};
    static const char prompt[] = "n=";
    const int last = 3;
#endif
    put(TEXT(prompt));
    end_statement();
    check();

    const short number = read_number();
    skip_line();
    check();

    if (number >= 1 && number <= last) {
        put(names[number - 1], (unsigned)strlen(names[number - 1]));
        end_line();
        check();
    }

    skip_line();
    check();
}
#endif

#if defined(FLOOR_SIGN_CHOICE)
static void dialogue(void)
{
    put(TEXT("a="));
    end_statement();
    check();

    const short a = read_number();
    skip_line();
    check();

    put(TEXT("b="));
    end_statement();
    check();

    const short b = read_number();
    skip_line();
    check();

    put(TEXT("y="));
    put_number(a >= 0 ? a : b);
    end_line();
    check();

    skip_line();
    check();
}
#endif

#if defined(FLOOR_GREETING)
static void dialogue(void)
{
    unsigned char name[line_capacity];

    put(TEXT("\x82\xa2\xa5\xa4\xa8\x20\xe1\xa2\xae\xf1\x20\xa8\xac\xef\x3f"));
    end_statement(); /* Введи своё имя? */
    check();

    const unsigned length = read_line(name, line_capacity);
    skip_line();
    check();

    put(TEXT("\x8f\xe0\xa8\xa2\xa5\xe2\x2c")); /* Привет, */
    put(name, length);
    put("!", 1);
    end_line();
    check();

    skip_line();
    check();
}
#endif

int main(void)
{
#if defined(FLOOR_NO_C_LIBRARY)
#if defined(FLOOR_OUTPUT_TO_FILE)
    out_to_file = 1;
#endif
#else
    take_over_signals();
    (void)is_regular_file(0);
    out_to_file = is_regular_file(1);
#endif
    dialogue();
    finish(0);
}
