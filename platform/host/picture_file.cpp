#include "picture_file.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host_state.h"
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
    f.fd = fd;
    f.may_wait = !S_ISREG(st.st_mode);
    f.opened = true;
    return 0;
}

uint16_t platform_read_file(void* destination, uint16_t count)
{
    PictureFile& f = state->file;
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint16_t delivered = 0;
    while (delivered < count && !f.ended) {
        if (f.position == f.buffered) {
            f.position = 0;
            f.buffered = 0;
            if (state->input.file_from_memory) {
                size_t left = f.memory_size - f.memory_position;
                size_t n = left < sizeof f.buffer ? left : sizeof f.buffer;
                if (n > 0)  // an empty file may come as a null pointer
                    memcpy(f.buffer, f.memory + f.memory_position, n);
                f.memory_position += n;
                f.buffered = n;
            } else {
                // A slow file (a pipe) is waited for in poll, which a signal
                // interrupts: the screen may want drawing.
                ssize_t n;
                for (;;) {
                    struct pollfd ready = {f.fd, POLLIN, 0};
                    if (f.may_wait && poll(&ready, 1, -1) < 0) {
                        monitor::guard::take_back();
                        state->monitor.redraw_if_asked(the_card);
                        continue;
                    }
                    n = read(f.fd, f.buffer, sizeof f.buffer);
                    if (n >= 0 || errno != EINTR)
                        break;
                }
                f.buffered = n > 0 ? static_cast<size_t>(n) : 0;
            }
            if (f.buffered == 0) {
                f.ended = true;
                break;
            }
        }
        size_t n = f.buffered - f.position;
        if (n > static_cast<size_t>(count - delivered))
            n = count - delivered;
        memcpy(out + delivered, f.buffer + f.position, n);
        if (f.head_size < sizeof f.head) {
            size_t kept = n < sizeof f.head - f.head_size ? n : sizeof f.head - f.head_size;
            memcpy(f.head + f.head_size, f.buffer + f.position, kept);
            f.head_size += kept;
        }
        f.position += n;
        delivered = static_cast<uint16_t>(delivered + n);
    }
    return delivered;
}
