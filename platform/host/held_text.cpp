#include "held_text.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "signals_held.h"

namespace output {

namespace {

// The memory and its counts. A signal handler may interrupt the viewer in
// the middle of keep, so the count is published only once the bytes it
// covers are in place: the handler always sees whole text.
char buffer[held_in_memory];
std::atomic<size_t> buffered{0};
std::atomic<uint64_t> buffer_sent{0};  // from the buffer's start, written out already: 0 to buffered

// The text that did not fit: unnamed temporary files, one for each folder
// that had to be tried, the oldest text in the first. When a file cannot
// take more (a full disk), the next folder's file goes on from the piece
// that failed.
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

int first_hold_error = 0;
// The message for held text that no folder could keep, ready for a handler.
char loss_message[256];
std::atomic<size_t> loss_message_size{0};

// Signals wait while text moves, so that a handler never sees the same text
// in two places.
using host::SignalsHeld;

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

void remember_loss(int error_number)
{
    if (first_hold_error != 0)
        return;
    first_hold_error = error_number != 0 ? error_number : EIO;
    int n = snprintf(loss_message, sizeof loss_message,
                     "tavik: text written while the picture was up is lost: %s\n", strerror(first_hold_error));
    loss_message_size.store(n < 0 ? 0 : static_cast<size_t>(n) < sizeof loss_message ? n : sizeof loss_message - 1);
}

}  // namespace

void begin_held(const std::vector<std::string>& last_resort_folders)
{
    clear_held();
    first_hold_error = 0;
    loss_message_size.store(0);
    spill_folder_count = 0;
    next_spill_folder = 0;
    const char* tmpdir = getenv("TMPDIR");
    if (tmpdir && tmpdir[0] != '\0')
        spill_folders[spill_folder_count++] = tmpdir;
    spill_folders[spill_folder_count++] = "/tmp";
    for (const std::string& folder : last_resort_folders)
        if (spill_folder_count < most_spill_files)
            spill_folders[spill_folder_count++] = folder;
}

size_t keep(const char* text, size_t size)
{
    size_t used = buffered.load(std::memory_order_relaxed);
    size_t n = size < held_in_memory - used ? size : held_in_memory - used;
    memcpy(buffer + used, text, n);
    buffered.store(used + n);
    return n;
}

size_t kept_in_memory()
{
    return buffered.load(std::memory_order_relaxed);
}

void spill_held()
{
    SignalsHeld held;
    size_t size = buffered.load();
    int error_number = 0;
    for (;;) {
        int count = spill_count.load();
        if (count == 0 || last_spill_failed) {
            if (next_spill_folder >= spill_folder_count || count == most_spill_files) {
                remember_loss(error_number);
                break;
            }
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
            break;
        }
        error_number = errno;
        last_spill_failed = true;
    }
    buffered.store(0);
}

bool write_held(PieceWriter write, void* context, char* piece, size_t piece_size, bool& unreadable)
{
    for (int i = 0; i < spill_count.load(); ++i) {
        SpillFile& file = spill_files[i];
        while (file.sent.load() < file.size.load()) {
            uint64_t at = file.sent.load();
            uint64_t left = file.size.load() - at;
            size_t want = left < piece_size ? static_cast<size_t>(left) : piece_size;
            ssize_t n = pread(file.fd.load(), piece, want, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                unreadable = true;
                if (first_hold_error == 0)
                    first_hold_error = n < 0 ? errno : EIO;
                break;
            }
            if (!write(piece, static_cast<size_t>(n), file.sent, context))
                return false;
        }
    }
    uint64_t from = buffer_sent.load();
    return write(buffer + from, buffered.load() - from, buffer_sent, context);
}

void clear_held()
{
    SignalsHeld held;
    for (int i = spill_count.load(); i-- > 0;) {
        close(spill_files[i].fd.exchange(-1));
        spill_files[i].size.store(0);
        spill_files[i].sent.store(0);
    }
    spill_count.store(0);
    last_spill_failed = false;
    buffered.store(0);
    buffer_sent.store(0);
}

uint64_t unwritten()
{
    uint64_t left = 0;
    for (int i = 0; i < spill_count.load(); ++i)
        left += spill_files[i].size.load() - spill_files[i].sent.load();
    return left + buffered.load() - buffer_sent.load();
}

int hold_error()
{
    return first_hold_error;
}

const char* hold_loss_message(size_t& size)
{
    size = loss_message_size.load();
    return loss_message;
}

}  // namespace output
