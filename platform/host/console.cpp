#include "console.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "host_state.h"
#include "printing.h"
#include "terminal_guard.h"
#include "typed_line.h"
#include "platform.h"

namespace host {

namespace {

const cc_t ctrl_c = 0x03;

}  // namespace

bool set_key_mode(KeyMode mode)
{
    ConsoleInput& in = state->console;
    if (!in.terminal || mode == in.mode)
        return true;
    if (mode == KeyMode::as_found) {
        monitor::guard::keys_restored(false);
        in.mode = mode;
        return true;
    }
    if (!monitor::guard::claim(0))
        return false;
    if (in.mode == KeyMode::as_found && tcgetattr(0, &in.saved) != 0)
        return true;
    struct termios keys = in.saved;
    // Whatever mode the terminal was found in (stty raw): Enter read as a
    // line end, and Ctrl-C as the interrupt.
    keys.c_iflag |= ICRNL;
    keys.c_iflag &= static_cast<tcflag_t>(~(INLCR | IGNCR));
    keys.c_lflag |= ISIG;
    if (keys.c_cc[VINTR] == _POSIX_VDISABLE)
        keys.c_cc[VINTR] = ctrl_c;
    if (mode == KeyMode::single_keys) {
        keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
    } else {
        keys.c_lflag |= ICANON;
        keys.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
    }
    if (monitor::guard::keys_changed(in.saved, keys))
        in.mode = mode;
    return true;
}

void end_key_modes()
{
    ConsoleInput& in = state->console;
    if (in.mode == KeyMode::as_found)
        return;
    monitor::guard::keys_restored(true);
    in.mode = KeyMode::as_found;
}

namespace {

// Whether a byte of standard input can be had now, found out without
// reading it: a regular file by its size against the offset, a terminal, a
// pipe or a socket by poll and the count of bytes waiting.
bool input_waiting()
{
    ConsoleInput& in = state->console;
    if (in.regular_file) {
        struct stat st;
        off_t at = lseek(0, 0, SEEK_CUR);
        if (at >= 0 && fstat(0, &st) == 0)
            return st.st_size > at;
    }
    struct pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0)
        return false;
    if (p.revents & POLLNVAL) {
        in.ended = true;
        return false;
    }
    int count = 0;
    if (ioctl(0, FIONREAD, &count) == 0) {
        if (count == 0 && (p.revents & POLLHUP))
            in.ended = true;  // the writer is gone and nothing is left
        return count > 0;
    }
    // A device that cannot tell what waits (/dev/null, /dev/zero): the one
    // byte is read and kept for the next read.
    for (;;) {
        uint8_t c;
        ssize_t n = read(0, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 1) {
            in.kept_byte = c;
            return true;
        }
        in.ended = true;
        return false;
    }
}

// The next byte of standard input, waiting for it; -1 at the end of input.
// A terminal or a pipe is waited for in poll, which a signal interrupts
// (interrupted reads are restarted): a stop and continue, or a change of
// size, has the picture drawn afresh before the wait goes on.
int next_console_byte()
{
    ConsoleInput& in = state->console;
    if (in.from_memory) {
        if (in.memory_left == 0)
            return -1;
        --in.memory_left;
        return *in.memory++;
    }
    if (in.kept_byte >= 0) {
        int c = in.kept_byte;
        in.kept_byte = -1;
        return c;
    }
    if (in.ended)
        return -1;
    for (;;) {
        int seen = monitor::guard::attention();
        monitor::guard::take_back();
        state->monitor.redraw_if_asked(the_card);
        if (!in.regular_file && !monitor::guard::wait_readable(0, seen))
            continue;
        uint8_t c;
        ssize_t n = read(0, &c, 1);
        if (n == 1)
            return c;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd p = {0, POLLIN, 0};
            poll(&p, 1, -1);
            continue;
        }
        in.ended = true;
        return -1;
    }
}

}  // namespace

}  // namespace host

using host::ConsoleInput;
using host::KeyMode;
using host::flush_output;
using host::input_waiting;
using host::next_console_byte;
using host::set_key_mode;
using host::state;
using host::the_card;

int platform_read_line(char* buffer, uint16_t capacity)
{
    flush_output();
    set_key_mode(KeyMode::as_found);
    return read_typed_line(next_console_byte, buffer, capacity);
}

int platform_read_char()
{
    state->monitor.refresh(the_card);  // drawing stopped: the picture as it stands
    flush_output();
    set_key_mode(KeyMode::quiet_line);
    int c = next_console_byte();
    // The wait is over: keys typed from here on are the next reader's.
    host::end_key_modes();
    return c;
}

bool key_waiting()
{
    monitor::guard::take_back();
    state->monitor.row_end(the_card);
    ConsoleInput& in = state->console;
    if (in.from_memory)
        return in.memory_left > 0;
    if (in.kept_byte >= 0)
        return true;
    if (in.ended)
        return false;
    if (!set_key_mode(KeyMode::single_keys))
        return false;  // the keys are someone else's
    return input_waiting();
}
