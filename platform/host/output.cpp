#include "output.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace output {

namespace {

// Text that is not held goes out in pieces of about this size.
const size_t flush_size = 65536;

// The buffer and its counts. A signal handler may interrupt the viewer in the
// middle of append, so the count is published only once the bytes it covers
// are in place: the handler always sees whole text.
char buffer[held_in_memory];
std::atomic<size_t> buffered{0};
std::atomic<uint64_t> buffer_sent{0};  // from the buffer's start, written out already: 0 to buffered

// The held text that did not fit: unnamed temporary files, one for each
// folder that had to be tried, the oldest text in the first. When a file
// cannot take more (a full disk), the next folder's file goes on from the
// piece that failed.
struct SpillFile {
    std::atomic<int> fd{-1};
    std::atomic<uint64_t> size{0};  // bytes of held text in it, from its start
    std::atomic<uint64_t> sent{0};  // of those, written out already: 0 to size
};
const int most_spill_files = 8;
SpillFile spill_files[most_spill_files];
std::atomic<int> spill_count{0};  // files in use, 0 to most_spill_files
bool last_spill_failed = false;   // the last file took no more
std::string spill_folders[most_spill_files];
int spill_folder_count = 0;
int next_spill_folder = 0;        // the folder whose file comes next

bool holding = false;
std::atomic<int> first_error{0};
int first_hold_error = 0;
// The message for held text that no folder could keep, ready for a handler.
char hold_loss_message[256];
std::atomic<size_t> hold_loss_message_size{0};

// The descriptors standard output and standard error are written through:
// descriptions of their own, non-blocking, where they are terminals or pipes;
// else 1 and 2 themselves.
int out_fd = 1;
int err_fd = 2;
// A write to out_fd never waits: it is non-blocking, or a regular file.
bool writes_never_wait = false;

// Set by begin_ending: the signal's deadline counts from then, and a stall
// from the last byte any write at the signal got out.
volatile sig_atomic_t ending = 0;
int64_t ending_deadline_ms = 0;
int64_t ending_progress_ms = 0;

// Why a write at a signal stopped short.
enum class Shortfall { none, stalled, out_of_time, failed };

void remember(std::atomic<int>& slot, int error_number)
{
    int none = 0;
    slot.compare_exchange_strong(none, error_number != 0 ? error_number : EIO);
}

int64_t clock_ms()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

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
bool write_waiting(const char* p, size_t left, std::atomic<uint64_t>* sent)
{
    bool hold_signals = sent && writes_never_wait;
    sigset_t all, old;
    sigfillset(&all);
    while (left > 0) {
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

bool write_stdout(const char* p, size_t size, std::atomic<uint64_t>* sent)
{
    if (first_error.load() != 0)
        return false;
    if (write_waiting(p, size, sent))
        return true;
    remember(first_error, errno);
    return false;
}

// For handlers: writes the bytes to fd without ever waiting in write, and
// returns how many went out; *why says why it stopped short. A descriptor
// that would block is made non-blocking for the while. stall_ms: how long
// the descriptor may take nothing. Each write's count is added to *sent at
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

// The held and buffered text not written out yet.
uint64_t unwritten()
{
    uint64_t left = 0;
    for (int i = 0; i < spill_count.load(); ++i)
        left += spill_files[i].size.load() - spill_files[i].sent.load();
    return left + buffered.load() - buffer_sent.load();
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
    write_within_limits(err_fd, m.text, m.size, &ignored, second_signal ? 1000 : stall_limit_ms);
}

// Opens an unnamed temporary file in the folder; -1 with errno set when the
// folder cannot have one.
int open_spill_file(const std::string& folder)
{
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && errno != ENOENT && errno != ENOTDIR && errno != EACCES) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string name = folder + "/tavik-XXXXXX";
        fd = mkostemp(&name[0], O_CLOEXEC);
        if (fd >= 0)
            unlink(name.c_str());
    }
    return fd;
}

bool write_at(int fd, const char* p, size_t size, uint64_t at)
{
    for (size_t done = 0; done < size;) {
        ssize_t n = pwrite(fd, p + done, size - done, static_cast<off_t>(at + done));
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n == 0)
            return errno = ENOSPC, false;
        else if (errno != EINTR)
            return false;
    }
    return true;
}

// Moves the full buffer to the temporary files. Signals wait meanwhile, so
// that a handler never sees the same text in both places. Text that no
// folder can keep is lost, and the loss remembered.
void spill()
{
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    size_t size = buffered.load();
    bool kept = false;
    int error_number = 0;
    for (;;) {
        int count = spill_count.load();
        if (count == 0 || last_spill_failed) {
            if (next_spill_folder >= spill_folder_count || count == most_spill_files)
                break;
            int fd = open_spill_file(spill_folders[next_spill_folder++]);
            if (fd < 0) {
                error_number = errno;
                continue;
            }
            spill_files[count].fd.store(fd);
            spill_files[count].size.store(0);
            spill_files[count].sent.store(0);
            spill_count.store(++count);
            last_spill_failed = false;
        }
        SpillFile& file = spill_files[count - 1];
        if (write_at(file.fd.load(), buffer, size, file.size.load())) {
            file.size.fetch_add(size);
            kept = true;
            break;
        }
        error_number = errno;
        last_spill_failed = true;
    }
    if (!kept && first_hold_error == 0) {
        first_hold_error = error_number != 0 ? error_number : EIO;
        int n = snprintf(hold_loss_message, sizeof hold_loss_message,
                         "tavik: text written while the picture was up is lost: %s\n", strerror(first_hold_error));
        hold_loss_message_size.store(n < 0 ? 0 : static_cast<size_t>(n) < sizeof hold_loss_message ? n : sizeof hold_loss_message - 1);
    }
    buffered.store(0);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Forgets the text written out: the temporary files closed, the buffer
// empty. Signals wait meanwhile.
void clear_written()
{
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    for (int i = spill_count.load(); i-- > 0;) {
        close(spill_files[i].fd.exchange(-1));
        spill_files[i].size.store(0);
        spill_files[i].sent.store(0);
    }
    spill_count.store(0);
    last_spill_failed = false;
    buffered.store(0);
    buffer_sent.store(0);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

void begin(const std::vector<std::string>& last_resort_folders)
{
    clear_written();
    holding = false;
    first_error.store(0);
    first_hold_error = 0;
    hold_loss_message_size.store(0);
    ending = 0;

    spill_folder_count = 0;
    next_spill_folder = 0;
    const char* tmpdir = getenv("TMPDIR");
    if (tmpdir && tmpdir[0] != '\0')
        spill_folders[spill_folder_count++] = tmpdir;
    spill_folders[spill_folder_count++] = "/tmp";
    for (const std::string& folder : last_resort_folders)
        if (spill_folder_count < most_spill_files)
            spill_folders[spill_folder_count++] = folder;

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
    write_stdout(buffer + buffer_sent.load(), buffered.load() - buffer_sent.load(), &buffer_sent);
    clear_written();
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
    // The oldest text first: the files, a piece at a time, then the buffer.
    static char piece[65536];
    bool written = true;
    for (int i = 0; written && i < spill_count.load(); ++i) {
        SpillFile& file = spill_files[i];
        while (written && file.sent.load() < file.size.load()) {
            uint64_t at = file.sent.load();
            uint64_t left = file.size.load() - at;
            size_t want = left < sizeof piece ? static_cast<size_t>(left) : sizeof piece;
            ssize_t n = pread(file.fd.load(), piece, want, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (first_hold_error == 0)
                    first_hold_error = n < 0 ? errno : EIO;
                break;
            }
            written = write_stdout(piece, static_cast<size_t>(n), &file.sent);
        }
    }
    write_stdout(buffer + buffer_sent.load(), buffered.load() - buffer_sent.load(), &buffer_sent);
    clear_written();
}

void write_now(const char* bytes, size_t size)
{
    write_stdout(bytes, size, nullptr);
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
    return write_within_limits(out_fd, bytes, size, &ignored);
}

void write_for_signal()
{
    Shortfall why = first_error.load() != 0 ? Shortfall::failed : Shortfall::none;
    char piece[4096];
    for (int i = 0; why == Shortfall::none && i < spill_count.load(); ++i) {
        SpillFile& file = spill_files[i];
        while (file.sent.load() < file.size.load()) {
            uint64_t at = file.sent.load();
            uint64_t left = file.size.load() - at;
            size_t want = left < sizeof piece ? static_cast<size_t>(left) : sizeof piece;
            ssize_t n = pread(file.fd.load(), piece, want, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                why = Shortfall::failed;
                break;
            }
            if (write_within_limits(out_fd, piece, static_cast<size_t>(n), &why, stall_limit_ms, &file.sent) <
                static_cast<size_t>(n))
                break;
        }
    }
    if (why == Shortfall::none) {
        uint64_t from = buffer_sent.load();
        write_within_limits(out_fd, buffer + from, buffered.load() - from, &why, stall_limit_ms, &buffer_sent);
    }
    Shortfall ignored = Shortfall::none;
    if (size_t n = hold_loss_message_size.load())
        write_within_limits(err_fd, hold_loss_message, n, &ignored);
    report_unwritten(why, false);
}

void report_unwritten_at_second_signal()
{
    report_unwritten(Shortfall::none, true);
    Shortfall ignored = Shortfall::none;
    if (size_t n = hold_loss_message_size.load())
        write_within_limits(err_fd, hold_loss_message, n, &ignored, 1000);
}

int error()
{
    return first_error.load();
}

int hold_error()
{
    return first_hold_error;
}

bool locale_is_utf8()
{
    if (locale_t here = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
        bool utf8 = strcmp(nl_langinfo_l(CODESET, here), "UTF-8") == 0;
        freelocale(here);
        return utf8;
    }
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        name = getenv(variable);
        if (name && name[0] != '\0')
            break;
    }
    const char* dot = name ? strchr(name, '.') : nullptr;
    return dot && (strncasecmp(dot + 1, "UTF-8", 5) == 0 || strncasecmp(dot + 1, "utf8", 4) == 0);
}

std::string shown_at_terminal(const char* text)
{
    std::string shown;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    // Outside UTF-8 a byte of 80h or more may be a control character of the
    // terminal's own character set (in ISO 8859, 80h to 9Fh are C1: 9Bh is
    // CSI), so each one is shown as '?', as ls shows it in such a locale.
    bool utf8 = locale_is_utf8();
    while (*p != 0) {
        unsigned lead = *p;
        if (lead < 0x80 || !utf8) {
            shown += lead < 0x20 || lead == 0x7F || lead >= 0x80 ? '?' : static_cast<char>(lead);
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
