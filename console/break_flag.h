// A break that a signal or the Ctrl-Break key asked for and that has not
// been acted on yet. Signal handlers only set it; the frame's check_io, the
// screen unit's break_check and the drivers' wait and write loops look at
// this one flag. A break is no error: a driver that it interrupts ends its
// transfer with what it has and reports none, and the next check ends the
// program.
#pragma once

#include <csignal>

namespace console {

inline constexpr std::sig_atomic_t no_break = 0;
// Ctrl-C, Ctrl-\, Ctrl-Break, SIGINT, SIGQUIT: the screen shows "^C".
inline constexpr std::sig_atomic_t interrupt_break = 1;
// SIGTERM, SIGHUP, or a terminal that hung up: the end shows nothing.
inline constexpr std::sig_atomic_t termination_break = 2;
extern volatile std::sig_atomic_t break_flag;

// Notes a break of the given kind unless one is pending already: the first
// break to arrive decides how the program ends. Safe in a signal handler.
inline void note_break(std::sig_atomic_t kind)
{
    if (break_flag == no_break)
        break_flag = kind;
}

}  // namespace console
