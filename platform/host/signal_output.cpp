#include "signal_output.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "held_text.h"
#include "output.h"

namespace output {

namespace {

// Set by begin_ending: the signal's deadline counts from then, and a stall
// from the last byte any write at the signal got out.
volatile sig_atomic_t ending = 0;
int64_t ending_deadline_ms = 0;
int64_t ending_progress_ms = 0;

// Why a write at a signal stopped short.
enum class Shortfall { none, stalled, out_of_time, failed };

int64_t clock_ms()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Writes the bytes to fd without ever waiting in write, and returns how
// many went out; *why says why it stopped short. A descriptor that would
// block is made non-blocking for the while. stall_ms: how long the
// descriptor may take nothing. Each write's count is added to *sent at
// once, for a second signal to know what went out.
size_t write_within_limits(int fd, const char* p, size_t size, Shortfall* why, int stall_ms = stall_limit_ms,
                           std::atomic<uint64_t>* sent = nullptr)
{
    int flags = fcntl(fd, F_GETFL);
    bool made_non_blocking = flags >= 0 && !(flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    size_t done = 0;
    int64_t call_progress_ms = clock_ms();
    int64_t& last_progress_ms = ending ? ending_progress_ms : call_progress_ms;
    while (done < size) {
        ssize_t n = write(fd, p + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            if (sent)
                sent->fetch_add(static_cast<uint64_t>(n));
            last_progress_ms = clock_ms();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int64_t now = clock_ms();
            int64_t wait = last_progress_ms + stall_ms - now;
            Shortfall reason = Shortfall::stalled;
            if (ending && ending_deadline_ms - now < wait) {
                wait = ending_deadline_ms - now;
                reason = Shortfall::out_of_time;
            }
            if (wait <= 0) {
                *why = reason;
                break;
            }
            struct pollfd ready = {fd, POLLOUT, 0};
            poll(&ready, 1, static_cast<int>(wait));
            continue;
        }
        *why = Shortfall::failed;
        break;
    }
    if (made_non_blocking)
        fcntl(fd, F_SETFL, flags);
    return done;
}

// A piece of the held text to standard output, for write_held.
bool write_piece(const char* bytes, size_t size, std::atomic<uint64_t>& sent, void* why)
{
    Shortfall* shortfall = static_cast<Shortfall*>(why);
    return write_within_limits(stdout_descriptor(), bytes, size, shortfall, stall_limit_ms, &sent) == size;
}

// A message for a handler to write, made without snprintf.
struct Message {
    char text[160];
    size_t size = 0;

    void add(const char* s)
    {
        for (; *s && size < sizeof text; ++s)
            text[size++] = *s;
    }
    void add(uint64_t n)
    {
        char digits[24];
        size_t at = sizeof digits;
        digits[--at] = '\0';
        do {
            digits[--at] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n > 0);
        add(digits + at);
    }
};

// Says on standard error how much text is not written, and why; after a
// second signal, which ends the process at once, it waits at most a second
// for standard error to take it.
void report_unwritten(Shortfall why, bool second_signal)
{
    // A standard output that fails (a reader gone: tavik | head) is no
    // news: only text the terminal was too slow for is said to be lost.
    uint64_t left = unwritten();
    if (left == 0 || (why == Shortfall::failed && !second_signal))
        return;
    Message m;
    m.add("tavik: ");
    m.add(left);
    m.add(" bytes of text not written: ");
    if (second_signal) {
        m.add("a second signal ended the process");
    } else if (why == Shortfall::stalled) {
        m.add("standard output took nothing for ");
        m.add(static_cast<uint64_t>(stall_limit_ms / 1000));
        m.add(" seconds");
    } else {
        m.add("the ");
        m.add(static_cast<uint64_t>(ending_limit_ms / 1000));
        m.add(" seconds to end were up");
    }
    m.add("\n");
    Shortfall ignored = Shortfall::none;
    if (second_signal)
        ending_progress_ms = clock_ms();  // the second counts from now
    write_within_limits(stderr_descriptor(), m.text, m.size, &ignored, second_signal ? 1000 : stall_limit_ms);
}

// The message that held text was lost, when it was, on standard error.
void report_hold_loss(int stall_ms)
{
    size_t size = 0;
    const char* message = hold_loss_message(size);
    Shortfall ignored = Shortfall::none;
    if (size > 0)
        write_within_limits(stderr_descriptor(), message, size, &ignored, stall_ms);
}

}  // namespace

void reset_ending()
{
    ending = 0;
}

void begin_ending()
{
    ending_progress_ms = clock_ms();
    ending_deadline_ms = ending_progress_ms + ending_limit_ms;
    ending = 1;
}

size_t write_bounded(const char* bytes, size_t size)
{
    Shortfall ignored = Shortfall::none;
    return write_within_limits(stdout_descriptor(), bytes, size, &ignored);
}

void write_for_signal()
{
    Shortfall why = error() != 0 ? Shortfall::failed : Shortfall::none;
    if (why == Shortfall::none) {
        // On the handler's stack: the run's own write-out may be the one
        // interrupted.
        char piece[4096];
        bool unreadable = false;
        write_held(write_piece, &why, piece, sizeof piece, unreadable);
        if (unreadable && why == Shortfall::none)
            why = Shortfall::failed;
    }
    report_hold_loss(stall_limit_ms);
    report_unwritten(why, false);
}

void report_unwritten_at_second_signal()
{
    report_unwritten(Shortfall::none, true);
    report_hold_loss(1000);
}

}  // namespace output
