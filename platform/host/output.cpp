#include "output.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "held_text.h"
#include "signal_output.h"

namespace output {

namespace {

// Text that is not held goes out in pieces of about this size.
const size_t flush_size = 65536;

bool holding = false;
std::atomic<int> first_error{0};

int out_fd = 1;
int err_fd = 2;
// A write to out_fd never waits: it is non-blocking, or a regular file.
bool writes_never_wait = false;

// A non-blocking description of fd's file of our own, where fd is a
// terminal or a pipe; else -1. Writing through it leaves the description
// the process was given (and shares with the shell) as it is.
int own_description(int fd)
{
    struct stat given;
    if (fstat(fd, &given) != 0 || !(S_ISFIFO(given.st_mode) || (S_ISCHR(given.st_mode) && isatty(fd))))
        return -1;
    char path[32];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int own = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened;
    if (own >= 0 && (fstat(own, &opened) != 0 || opened.st_dev != given.st_dev || opened.st_ino != given.st_ino)) {
        close(own);
        own = -1;
    }
    return own;
}

void let_go(int& fd, int standard)
{
    if (fd != standard)
        close(fd);
    fd = standard;
}

// Writes all the bytes to out_fd, waiting in poll as long as it takes;
// false with errno set when a write fails. Where writes never wait, each is
// made with signals held back, and its count added to *sent before they are
// let in again: a handler that comes in knows to the byte what went out.
// go_on: asked before each write; when it says no, the rest is dropped.
bool write_waiting(const char* p, size_t left, std::atomic<uint64_t>* sent, bool (*go_on)(int) = nullptr,
                   int context = 0)
{
    bool hold_signals = sent && writes_never_wait;
    sigset_t all, old;
    sigfillset(&all);
    while (left > 0) {
        if (go_on && !go_on(context))
            return true;
        if (hold_signals)
            pthread_sigmask(SIG_BLOCK, &all, &old);
        ssize_t n = write(out_fd, p, left);
        int e = errno;
        if (n > 0 && sent)
            sent->fetch_add(static_cast<uint64_t>(n));
        if (hold_signals)
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (n > 0) {
            p += n;
            left -= static_cast<size_t>(n);
        } else if (n < 0 && e == EINTR) {
            continue;
        } else if (n < 0 && (e == EAGAIN || e == EWOULDBLOCK)) {
            struct pollfd ready = {out_fd, POLLOUT, 0};
            poll(&ready, 1, -1);
        } else {
            errno = n == 0 ? EIO : e;
            return false;
        }
    }
    return true;
}

bool write_stdout(const char* p, size_t size, std::atomic<uint64_t>* sent, bool (*go_on)(int) = nullptr,
                  int context = 0)
{
    if (first_error.load() != 0)
        return false;
    if (write_waiting(p, size, sent, go_on, context))
        return true;
    int none = 0;
    first_error.compare_exchange_strong(none, errno != 0 ? errno : EIO);
    return false;
}

// A piece of the held text to standard output, for write_held.
bool write_piece(const char* bytes, size_t size, std::atomic<uint64_t>& sent, void*)
{
    return write_stdout(bytes, size, &sent);
}

// Writes out all the text kept, oldest first, and forgets it.
void write_all_kept()
{
    static char piece[65536];
    bool unreadable = false;
    write_held(write_piece, nullptr, piece, sizeof piece, unreadable);
    clear_held();
}

}  // namespace

void begin(const std::vector<std::string>& last_resort_folders)
{
    begin_held(last_resort_folders);
    holding = false;
    // A standard output open for reading only (as main holds one that was
    // closed) takes nothing: the run fails, whether it has text or not.
    int access = fcntl(1, F_GETFL);
    first_error.store(access >= 0 && (access & O_ACCMODE) == O_RDONLY ? EBADF : 0);
    reset_ending();

    let_go(out_fd, 1);
    let_go(err_fd, 2);
    int own = own_description(1);
    if (own >= 0)
        out_fd = own;
    own = own_description(2);
    if (own >= 0)
        err_fd = own;
    struct stat st;
    int flags = fcntl(out_fd, F_GETFL);
    writes_never_wait = (flags >= 0 && (flags & O_NONBLOCK)) || (fstat(out_fd, &st) == 0 && S_ISREG(st.st_mode));
}

void append(const char* text, size_t size)
{
    while (size > 0) {
        size_t n = keep(text, size);
        if (n == 0) {
            if (holding)
                spill_held();
            else
                flush();
            continue;
        }
        text += n;
        size -= n;
    }
    if (!holding && kept_in_memory() >= flush_size)
        flush();
}

void flush()
{
    if (holding || kept_in_memory() == 0)
        return;
    write_all_kept();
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
    write_all_kept();
}

void write_now(const char* bytes, size_t size, bool (*go_on)(int context), int context)
{
    write_stdout(bytes, size, nullptr, go_on, context);
}

int error()
{
    return first_error.load();
}

int stdout_descriptor()
{
    return out_fd;
}

int stderr_descriptor()
{
    return err_fd;
}

}  // namespace output
