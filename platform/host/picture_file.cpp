#include "picture_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host_state.h"
#include "output_files.h"
#include "platform.h"
#include "terminal_guard.h"

using host::PictureFile;
using host::state;
using host::the_card;

int platform_open_file(const char* name)
{
    PictureFile& f = state->file;
    // An empty name names no file, whether the bytes come from memory or not.
    if (name[0] == '\0') {
        f.open_error = ENOENT;
        return -1;
    }
    if (state->input.file_from_memory) {
        f.opened = true;
        return 0;
    }
    // A FIFO waits here for its writer, and a signal that does not end the
    // run (a change of the terminal's size) may come meanwhile.
    int fd;
    do
        fd = open(name, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        f.open_error = errno;
        return -1;
    }
    // A folder opens for reading on Linux, but holds no picture.
    struct stat st;
    int error = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (error != 0) {
        f.open_error = error;
        close(fd);
        return -1;
    }
    // An output named as the picture would destroy it: the run is refused
    // before anything of the file is read.
    if (const host::OutputFile* output = host::output_that_is(fd, state->outputs, host::output_count)) {
        close(fd);
        host::report_output_file(*output, std::string("it is the picture file ") + name);
        host::drop_outputs();
        platform_exit(2);
    }
    f.fd = fd;
    f.may_wait = !S_ISREG(st.st_mode);
    f.opened = true;
    return 0;
}

namespace {

// The picture file's next bytes for the buffer: from the caller's memory, or
// read from the file; 0 at its end or a read error.
uint32_t refill(uint8_t* destination, uint32_t capacity)
{
    PictureFile& f = state->file;
    if (state->input.file_from_memory) {
        size_t left = f.memory_size - f.memory_position;
        size_t n = left < capacity ? left : capacity;
        if (n > 0)  // an empty file may come as a null pointer
            memcpy(destination, f.memory + f.memory_position, n);
        f.memory_position += n;
        return static_cast<uint32_t>(n);
    }
    // A slow file (a pipe) is waited for by the terminal guard, whose wait a
    // signal ends: the terminal may want taking back, the screen drawing.
    int seen = monitor::guard::attention();
    for (;;) {
        if (f.may_wait && !monitor::guard::wait_readable(f.fd, seen)) {
            seen = monitor::guard::attention();
            monitor::guard::take_back();
            state->monitor.redraw_if_asked(the_card);
            continue;
        }
        ssize_t n = read(f.fd, destination, capacity);
        if (n >= 0)
            return static_cast<uint32_t>(n);
        if (errno != EINTR)
            return 0;
    }
}

}  // namespace

uint16_t platform_read_file(void* destination, uint16_t count)
{
    PictureFile& f = state->file;
    uint16_t delivered = read_file_buffered(f.buffer, refill, destination, count);
    // The file's first bytes are kept for the messages after the run.
    size_t kept = delivered < sizeof f.head - f.head_size ? delivered : sizeof f.head - f.head_size;
    memcpy(f.head + f.head_size, destination, kept);
    f.head_size += kept;
    return delivered;
}
