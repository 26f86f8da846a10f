// The signals of the screen programs. The handlers of the signals the
// program lives through (the breaks, stop, continue, resize) only take note;
// the terminal changes happen in the ordinary flow, when the program next
// waits for a key. Every other signal
// that would end the process puts the terminal back from its handler, with
// async-signal-safe calls only, and then ends the process by its default
// action.
#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "console/platform/posix.h"
#include "console/screen_renderer.h"

namespace console::platform {
namespace {

// The signals whose default action is not to end the process.
constexpr int signals_that_do_not_end[] = {SIGCHLD, SIGCONT, SIGSTOP, SIGTSTP,
                                           SIGTTIN, SIGTTOU, SIGURG,  SIGWINCH};
// Signals that the frame handles (breaks; SIGPIPE and SIGXFSZ ignored) or
// that no handler can catch.
constexpr int signals_handled_elsewhere[] = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP,
                                             SIGPIPE, SIGXFSZ, SIGKILL};
// The signals of a fault in the program: caught even when inherited as
// ignored, as the kernel delivers a real fault anyway.
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

bool listed(const int* first, const int* last, int signal)
{
    for (; first != last; ++first)
        if (*first == signal)
            return true;
    return false;
}

template <std::size_t size>
bool listed(const int (&signals)[size], int signal)
{
    return listed(signals, signals + size, signal);
}

extern "C" void note_stop_signal(int) { the_console.stop_requested = 1; }

extern "C" void note_continue_signal(int) { the_console.continue_requested = 1; }

// A resize keeps the grid as it is; the display is painted anew from it.
extern "C" void note_resize_signal(int) { the_console.repaint_requested = 1; }

// Gives the terminal its default colours back (SGR 0) when the screen left
// it writing in others, so that the shell does not write in the program's
// colours after a stop or an end by a signal; a program that never changes
// its colours sends nothing more. Only to a terminal this process has in
// front: a background job's write may stop it. Safe in a signal handler.
void give_back_default_colours()
{
    static constexpr char default_colours[] = "\x1b[0m";
    const int descriptor = the_console.screen_descriptor;
    if (terminal_in_other_colours == 0 || !in_foreground(descriptor))
        return;
    // Only where the terminal takes it now: one whose output is held back
    // would keep the process from stopping or ending.
    pollfd output = {descriptor, POLLOUT, 0};
    if (poll(&output, 1, 0) != 1 || (output.revents & POLLOUT) == 0)
        return;
    // The process stops or ends next: a write that fails leaves the colours
    // as they are, and there is nothing more to do about it.
    [[maybe_unused]] const ssize_t written =
        write(descriptor, default_colours, sizeof default_colours - 1);
}

// The terminal is put back, then the signal, whose default action
// SA_RESETHAND has restored and which SA_NODEFER leaves unblocked, ends the
// process as it always does. kill, not raise: glibc's raise refuses the
// signals it keeps for itself (32 and 33), and in a program of one thread
// the signal is taken before kill returns.
extern "C" void on_ending_signal(int signal)
{
    const int saved_errno = errno;
    give_back_default_colours();
    leave_raw_mode();
    kill(getpid(), signal);
    errno = saved_errno;  // a signal the default action does not end with
}

constexpr int noted_screen_signals[] = {SIGTSTP, SIGCONT, SIGWINCH};

// The first signal number above the 31 classic ones.
constexpr int first_real_time_signal = 32;

#if defined(__x86_64__) || defined(__aarch64__) || defined(__i386__) ||                            \
    (defined(__arm__) && defined(__ARM_EABI__))
// The C library keeps the signals from 32 to SIGRTMIN - 1 for its threads
// and timers (musl 32 to 34, glibc 32 and 33) and refuses handlers for them,
// but they still end the process by default (a static glibc program has no
// handler of its own for them either), and `kill -RTMIN` from a shell sends
// the first of them. A program of one thread that starts no timer has no use
// for them, so they are handed to the kernel directly, in the kernel's own
// form of the action: the same fields on every architecture here, with a
// signal mask of 64 bits in words of the machine's size (32 bytes on the
// 64-bit ones, 20 on the 32-bit ones).
constexpr int kernel_mask_words = 64 / (8 * sizeof(unsigned long));
struct kernel_signal_action {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long blocked[kernel_mask_words];  // one bit per signal, signal 1 in bit 0
};
static_assert(sizeof(kernel_signal_action) == 3 * sizeof(void*) + 8);

// Where the kernel returns to when a handler returns: rt_sigreturn, entered
// the way each architecture enters the kernel. The handler never returns
// (its kill ends the process), but x86-64 refuses a handler without one,
// and the C libraries give one on every architecture.
extern "C" void return_from_signal_handler();
#if defined(__x86_64__)
static_assert(SYS_rt_sigreturn == 15 && sizeof(kernel_signal_action) == 32);
asm(".pushsection .text\n"
    ".type return_from_signal_handler, @function\n"
    "return_from_signal_handler:\n"
    "    mov $15, %eax\n"
    "    syscall\n"
    ".popsection\n");
#elif defined(__aarch64__)
static_assert(SYS_rt_sigreturn == 139 && sizeof(kernel_signal_action) == 32);
asm(".pushsection .text\n"
    ".type return_from_signal_handler, %function\n"
    "return_from_signal_handler:\n"
    "    mov x8, #139\n"
    "    svc #0\n"
    ".popsection\n");
#elif defined(__i386__)
static_assert(SYS_rt_sigreturn == 173 && sizeof(kernel_signal_action) == 20);
asm(".pushsection .text\n"
    ".type return_from_signal_handler, @function\n"
    "return_from_signal_handler:\n"
    "    mov $173, %eax\n"
    "    int $0x80\n"
    ".popsection\n");
#else
// In the ARM instruction set whatever the rest is compiled to (the compiler
// names the set again before each function of its own): the handler returns
// with `bx lr`, which takes the set from the address's lowest bit, and the
// ARM code starts at an even address.
static_assert(SYS_rt_sigreturn == 173 && sizeof(kernel_signal_action) == 20);
asm(".pushsection .text\n"
    ".arm\n"
    ".p2align 2\n"
    ".type return_from_signal_handler, %function\n"
    "return_from_signal_handler:\n"
    "    mov r7, #173\n"
    "    svc #0\n"
    ".popsection\n");
#endif

// on_ending_signal for a signal the C library keeps for itself; one that
// whoever started us ignores stays ignored.
void install_reserved_ending_signal(int signal)
{
    // The kernel's flag for an action that names its restorer, the same on
    // these architectures; glibc's headers keep it to themselves.
    constexpr unsigned long kernel_restorer_flag = 0x04000000;
#ifdef SA_RESTORER
    static_assert(SA_RESTORER == kernel_restorer_flag);
#endif
    constexpr int word_bits = 8 * sizeof(unsigned long);
    kernel_signal_action action = {
        .handler = on_ending_signal,
        .flags = SA_RESETHAND | SA_NODEFER | kernel_restorer_flag,
        .restorer = return_from_signal_handler,
        .blocked = {},
    };
    for (unsigned long& word : action.blocked)
        word = ~0UL;
    action.blocked[(signal - 1) / word_bits] &= ~(1UL << ((signal - 1) % word_bits));
    kernel_signal_action inherited = {};
    if (syscall(SYS_rt_sigaction, signal, &action, &inherited, sizeof action.blocked) != 0)
        return;
    if (inherited.handler == SIG_IGN)
        syscall(SYS_rt_sigaction, signal, &inherited, nullptr, sizeof inherited.blocked);
}
#elif !defined(__GLIBC__)
#error "musl on this architecture: give the kernel's signal action and rt_sigreturn here"
#else
// Elsewhere the signals glibc keeps keep their default action.
void install_reserved_ending_signal(int) {}
#endif

}  // namespace

void take_over_screen_signals()
{
    for (const int signal : noted_screen_signals)
        sigaddset(&the_console.noted_signals, signal);
    catch_signal(SIGTSTP, note_stop_signal, 0, true);
    catch_signal(SIGCONT, note_continue_signal, 0, true);
    catch_signal(SIGWINCH, note_resize_signal, 0, true);

    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        if (listed(signals_that_do_not_end, signal) || listed(signals_handled_elsewhere, signal))
            continue;
        // The C library keeps the signals from 32 to SIGRTMIN - 1 for itself.
        if (signal >= first_real_time_signal && signal < SIGRTMIN) {
            install_reserved_ending_signal(signal);
            continue;
        }
        // SA_RESETHAND restores the default action that the handler's
        // kill then takes; SA_NODEFER lets that signal through at once.
        catch_signal(signal, on_ending_signal, SA_RESETHAND | SA_NODEFER,
                     listed(crash_signals, signal));
    }
}

void act_on_stop_and_continue()
{
    if (the_console.stop_requested != 0) {
        the_console.stop_requested = 0;
        // Stopped by the default action of SIGTSTP, so that the shell learns
        // of it; in an orphaned process group the kernel drops it and the
        // program goes on at once. The repaint after the continue sets the
        // colours again.
        give_back_default_colours();
        leave_raw_mode();
        struct sigaction stopping = {};
        stopping.sa_handler = SIG_DFL;
        struct sigaction ours;
        sigaction(SIGTSTP, &stopping, &ours);
        sigset_t just_stop;
        sigemptyset(&just_stop);
        sigaddset(&just_stop, SIGTSTP);
        sigset_t before;
        sigprocmask(SIG_UNBLOCK, &just_stop, &before);
        raise(SIGTSTP);
        // Going on here after SIGCONT.
        sigprocmask(SIG_SETMASK, &before, nullptr);
        sigaction(SIGTSTP, &ours, nullptr);
        the_console.continue_requested = 1;
    }
    if (the_console.continue_requested != 0) {
        the_console.continue_requested = 0;
        // The shell may have changed the settings while the program stood
        // still, so raw mode is set anew. Where the terminal refuses it now,
        // the next read says so.
        enter_raw_mode();
        the_console.repaint_requested = 1;
    }
}

}  // namespace console::platform
