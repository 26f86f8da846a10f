/*
 * What floor.c takes from a C library, for its build without one (x86-64
 * Linux): the three system calls it makes and the few memory and string
 * functions it calls; the process entry and the functions the compiler may
 * call come from bare_start.h.
 */
#include "bare_start.h"

typedef long ssize_t;
typedef int sig_atomic_t;

enum { system_read = 0, system_write = 1, system_exit_group = 231 };

static long system_call(long number, long first, long second, long third)
{
    long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(first), "S"(second), "d"(third)
                     : "rcx", "r11", "memory");
    return result;
}

static ssize_t read(int descriptor, void* into, size_t size)
{
    return system_call(system_read, descriptor, (long)into, (long)size);
}

static ssize_t write(int descriptor, const void* from, size_t size)
{
    return system_call(system_write, descriptor, (long)from, (long)size);
}

_Noreturn static void _exit(int status)
{
    for (;;)
        system_call(system_exit_group, status, 0, 0);
}

/* The memory and string functions floor.c calls, under their usual names. */
int memcmp(const void* left, const void* right, size_t size)
{
    const unsigned char* a = left;
    const unsigned char* b = right;
    for (; size > 0; --size, ++a, ++b)
        if (*a != *b)
            return *a - *b;
    return 0;
}

/* Eight bytes at a time, as a C library's memchr does. */
void* memchr(const void* bytes, int byte, size_t size)
{
    const unsigned long ones = 0x0101010101010101ul, highs = 0x8080808080808080ul;
    const unsigned long wanted = ones * (unsigned char)byte;
    const unsigned char* at = bytes;
    for (; size >= 8; size -= 8, at += 8) {
        unsigned long word;
        __builtin_memcpy(&word, at, 8);
        word ^= wanted;
        const unsigned long zero = ~(((word & ~highs) + ~highs) | word) & highs;
        if (zero != 0)
            return (void*)(at + __builtin_ctzl(zero) / 8);
    }
    for (; size > 0; --size, ++at)
        if (*at == (unsigned char)byte)
            return (void*)at;
    return 0;
}

size_t strlen(const char* text)
{
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}
