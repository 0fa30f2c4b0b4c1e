#include "output.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace output {

namespace {

// Text that is not held goes out in pieces of about this size.
const size_t flush_size = 65536;

// The buffer and its count. A signal handler may interrupt the viewer in the
// middle of append, so the count is published only once the bytes it covers
// are in place: the handler always sees whole text.
char buffer[held_in_memory];
std::atomic<size_t> buffered{0};
// The buffered text is being written out now: a signal leaves it alone
// rather than write part of it twice.
std::atomic<bool> writing{false};
// The held text that did not fit: an unnamed temporary file, -1 when none,
// and the bytes in it from its start.
std::atomic<int> spill_fd{-1};
std::atomic<uint64_t> spilled{0};
bool holding = false;
std::atomic<int> first_error{0};
int first_hold_error = 0;

void remember(std::atomic<int>& slot, int error_number)
{
    int none = 0;
    slot.compare_exchange_strong(none, error_number != 0 ? error_number : EIO);
}

// Writes all the bytes to fd; false with errno set when it fails. With
// patient false, gives up when the descriptor stays blocked for a second
// (a handler must not wait forever on a terminal that reads nothing).
bool write_fd(int fd, const char* p, size_t left, bool patient)
{
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n > 0) {
            p += n;
            left -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd ready = {fd, POLLOUT, 0};
            if (poll(&ready, 1, patient ? -1 : 1000) == 0)
                return false;
        } else {
            if (n == 0)
                errno = EIO;
            return false;
        }
    }
    return true;
}

bool write_stdout(const char* p, size_t size)
{
    if (first_error.load() != 0)
        return false;
    if (write_fd(1, p, size, true))
        return true;
    remember(first_error, errno);
    return false;
}

int open_spill_file()
{
    const char* folder = getenv("TMPDIR");
    if (!folder || folder[0] == '\0')
        folder = "/tmp";
    int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string name = std::string(folder) + "/tavik-XXXXXX";
        fd = mkostemp(&name[0], O_CLOEXEC);
        if (fd >= 0)
            unlink(name.c_str());
    }
    return fd;
}

// Moves the full buffer to the temporary file. Signals wait meanwhile, so
// that a handler never sees the same text in both places.
void spill()
{
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    int fd = spill_fd.load();
    if (fd < 0) {
        fd = open_spill_file();
        spill_fd.store(fd);
    }
    // At the end of what the file holds so far: a piece that failed half
    // way is written over by the next.
    bool written = fd >= 0;
    uint64_t at = spilled.load();
    for (size_t done = 0, size = buffered.load(); written && done < size;) {
        ssize_t n = pwrite(fd, buffer + done, size - done, static_cast<off_t>(at + done));
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n == 0 || errno != EINTR)
            written = false;
    }
    if (written) {
        spilled.store(at + buffered.load());
    } else if (first_hold_error == 0) {
        first_hold_error = errno != 0 ? errno : EIO;
    }
    buffered.store(0);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

void begin()
{
    int fd = spill_fd.exchange(-1);
    if (fd >= 0)
        close(fd);
    spilled.store(0);
    buffered.store(0);
    writing.store(false);
    holding = false;
    first_error.store(0);
    first_hold_error = 0;
}

void append(const char* text, size_t size)
{
    while (size > 0) {
        size_t used = buffered.load(std::memory_order_relaxed);
        if (used == held_in_memory) {
            if (holding)
                spill();
            else
                flush();
            continue;
        }
        size_t n = size < held_in_memory - used ? size : held_in_memory - used;
        memcpy(buffer + used, text, n);
        buffered.store(used + n);
        text += n;
        size -= n;
    }
    if (!holding && buffered.load(std::memory_order_relaxed) >= flush_size)
        flush();
}

void flush()
{
    if (holding || buffered.load() == 0)
        return;
    writing.store(true);
    write_stdout(buffer, buffered.load());
    buffered.store(0);
    writing.store(false);
}

void hold(bool on)
{
    if (on) {
        flush();
        holding = true;
        return;
    }
    if (!holding)
        return;
    holding = false;
    writing.store(true);
    int fd = spill_fd.load();
    if (fd >= 0) {
        // The oldest text first: the file, a piece at a time.
        static char piece[65536];
        uint64_t size = spilled.load();
        for (uint64_t at = 0; at < size;) {
            size_t want = size - at < sizeof piece ? static_cast<size_t>(size - at) : sizeof piece;
            ssize_t n = pread(fd, piece, want, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (first_hold_error == 0)
                    first_hold_error = n < 0 ? errno : EIO;
                break;
            }
            write_stdout(piece, static_cast<size_t>(n));
            at += static_cast<uint64_t>(n);
        }
        spill_fd.store(-1);
        spilled.store(0);
        close(fd);
    }
    write_stdout(buffer, buffered.load());
    buffered.store(0);
    writing.store(false);
}

void write_now(const char* bytes, size_t size)
{
    write_stdout(bytes, size);
}

void write_for_signal()
{
    if (writing.load())
        return;
    int fd = spill_fd.load();
    uint64_t size = spilled.load();
    char piece[4096];
    for (uint64_t at = 0; fd >= 0 && at < size;) {
        size_t want = size - at < sizeof piece ? static_cast<size_t>(size - at) : sizeof piece;
        ssize_t n = pread(fd, piece, want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || !write_fd(1, piece, static_cast<size_t>(n), false))
            return;
        at += static_cast<uint64_t>(n);
    }
    write_fd(1, buffer, buffered.load(), false);
}

int error()
{
    return first_error.load();
}

int hold_error()
{
    return first_hold_error;
}

std::string shown_at_terminal(const char* text)
{
    std::string shown;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        unsigned lead = *p;
        if (lead < 0x80) {
            shown += lead < 0x20 || lead == 0x7F ? '?' : static_cast<char>(lead);
            ++p;
            continue;
        }
        // A UTF-8 character: its length from the lead byte, its code point
        // from the whole; overlong forms and surrogates are no characters.
        int length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        uint32_t code = lead & (0x7Fu >> length);
        int i = 1;
        for (; i < length && (p[i] & 0xC0) == 0x80; ++i)
            code = (code << 6) | (p[i] & 0x3Fu);
        bool valid = length > 0 && i == length && !(length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) &&
                     !(length == 4 && (code < 0x10000 || code > 0x10FFFF));
        if (!valid) {
            shown += '?';
            ++p;
            continue;
        }
        if (code < 0xA0)
            shown += '?';  // C1
        else
            shown.append(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
        p += length;
    }
    return shown;
}

}  // namespace output
