// The screen unit's terminal in raw mode: the settings it had when the unit
// took it, the change to raw mode and the check that it took, leaving raw
// mode for a while (a stop, a signal that ends the process) and giving the
// terminal back for good at the end.
#include <errno.h>

#include "console/break_flag.h"
#include "console/platform.h"
#include "console/platform/posix.h"

namespace console::platform {
namespace {

// The settings found at the start, put back whenever raw mode is left.
termios saved_settings{};
// Set while the terminal may be in raw mode: from just before the change to
// just after the change back, so that a signal that ends the program in
// between still puts the settings back (putting them back twice does no
// harm).
volatile sig_atomic_t raw_mode_on = 0;
// Set when the end gave the terminal back: nothing takes it again.
volatile sig_atomic_t given_back = 0;

// What raw mode clears and sets, and the check that a terminal really took
// it: one whose line mode is locked accepts the change and keeps its
// settings.
//
// Input: bytes as typed. No CR to LF (Enter stays CR for the key decoder),
// no XON/XOFF (Ctrl-S and Ctrl-Q are keys of their own), no break as a
// signal, no parity marks and no eighth bit stripped (UTF-8).
constexpr tcflag_t input_cleared = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON;
// Output: no LF to CR LF; the renderer sends exactly what it means.
constexpr tcflag_t output_cleared = OPOST;
// No echo (the line editor echoes), no line editing (it edits), no signals
// from the keys: Ctrl-\ (byte 28) must reach the key decoder as Ctrl-Break,
// and Ctrl-C and Ctrl-Z are keys that do nothing. No extended input
// processing either: Ctrl-V would quote the next key and Ctrl-O discard
// output instead of reaching the line editor.
constexpr tcflag_t local_cleared = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
// Eight data bits and no parity bit, so that every byte of UTF-8 comes
// through whole.
constexpr tcflag_t character_size_and_parity = CSIZE | PARENB;
constexpr tcflag_t eight_data_bits = CS8;
// A read returns as soon as one byte is there.
constexpr cc_t bytes_a_read_waits_for = 1;
constexpr cc_t read_time_limit = 0;

termios raw_settings()
{
    termios raw = saved_settings;
    raw.c_iflag &= ~input_cleared;
    raw.c_oflag &= ~output_cleared;
    raw.c_lflag &= ~local_cleared;
    raw.c_cflag = (raw.c_cflag & ~character_size_and_parity) | eight_data_bits;
    raw.c_cc[VMIN] = bytes_a_read_waits_for;
    raw.c_cc[VTIME] = read_time_limit;
    return raw;
}

bool is_raw(const termios& settings)
{
    return (settings.c_iflag & input_cleared) == 0 && (settings.c_oflag & output_cleared) == 0 &&
           (settings.c_lflag & local_cleared) == 0 &&
           (settings.c_cflag & character_size_and_parity) == eight_data_bits &&
           settings.c_cc[VMIN] == bytes_a_read_waits_for && settings.c_cc[VTIME] == read_time_limit;
}

}  // namespace

bool save_terminal_settings()
{
    return tcgetattr(the_console.screen_descriptor, &saved_settings) == 0;
}

bool enter_raw_mode()
{
    const termios raw = raw_settings();
    // Raw mode may be on already (a continue without a stop); a change that
    // fails leaves the terminal as it was.
    const sig_atomic_t was_on = raw_mode_on;
    // TCSANOW, not TCSAFLUSH: keys typed ahead stay for the line editor.
    // EINTR: stopped by SIGTTOU as a background job and continued. A break
    // that came meanwhile (`kill %1` sends SIGTERM, then SIGCONT) is looked
    // at before every try: another try would stop a background job again.
    int result;
    for (;;) {
        if (given_back != 0 || break_flag != no_break) {
            raw_mode_on = was_on;
            return false;
        }
        raw_mode_on = 1;
        result = tcsetattr(the_console.screen_descriptor, TCSANOW, &raw);
        if (result == 0 || errno != EINTR)
            break;
    }
    if (result != 0) {
        raw_mode_on = was_on;
        return false;
    }
    termios taken;
    if (tcgetattr(the_console.screen_descriptor, &taken) == 0 && is_raw(taken))
        return true;
    // A locked line mode: whatever did change goes back.
    leave_raw_mode();
    return false;
}

void leave_raw_mode()
{
    if (raw_mode_on == 0)
        return;
    tcsetattr(the_console.screen_descriptor, TCSANOW, &saved_settings);
    raw_mode_on = 0;
}

bool in_raw_mode() { return raw_mode_on != 0; }

void restore_terminal()
{
    given_back = 1;
    leave_raw_mode();
}

}  // namespace console::platform
