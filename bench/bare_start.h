/*
 * What every floor built without a C library needs, whatever it does (x86-64
 * Linux): the process entry, which calls main, and the two memory functions
 * the compiler may call by itself. main must end the process itself.
 */
#if !defined(__x86_64__) || !defined(__linux__)
#error "a floor without a C library is for x86-64 Linux"
#endif

typedef unsigned long size_t;

/* The compiler may call these itself, so they have their usual names. */
void* memset(void* into, int byte, size_t size)
{
    unsigned char* to = into;
    while (size-- > 0)
        *to++ = (unsigned char)byte;
    return into;
}

void* memcpy(void* into, const void* from, size_t size)
{
    unsigned char* to = into;
    const unsigned char* source = from;
    while (size-- > 0)
        *to++ = *source++;
    return into;
}

int main(void);

/* The kernel starts the process here, with the stack aligned to 16 bytes;
   main never returns. */
__asm__(".text\n"
        ".globl _start\n"
        "_start:\n"
        "    xor %ebp, %ebp\n"
        "    and $-16, %rsp\n"
        "    call main\n"
        "    hlt\n");
