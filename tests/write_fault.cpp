// Faults for the tests, put in with LD_PRELOAD:
// - TAVIK_KILL_AT_WRITE_IN: the process is killed (SIGKILL) half way
//   through its first write to a regular file in the folder it names (as
//   it resolves), as a crash or a power cut would end it there;
// - TAVIK_NO_UNNAMED_FILES: every folder is on a file system without
//   unnamed files (open with O_TMPFILE fails with EOPNOTSUPP, as on vfat);
// - TAVIK_LATE_THREADS_MS: a thread other than the process's first that
//   waits in poll for room to write comes back that many milliseconds late,
//   as on a loaded machine where it is not run at once.
#include <dlfcn.h>
#include <poll.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

extern "C" ssize_t write(int fd, const void* data, size_t size)
{
    using Write = ssize_t (*)(int, const void*, size_t);
    static Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    const char* folder = getenv("TAVIK_KILL_AT_WRITE_IN");
    struct stat st;
    if (folder && size > 1 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char link[64], path[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, path, sizeof path - 1);
        size_t length = strlen(folder);
        if (n > 0) {
            path[n] = '\0';
            if (strncmp(path, folder, length) == 0 && path[length] == '/') {
                real(fd, data, size / 2);
                kill(getpid(), SIGKILL);
            }
        }
    }
    return real(fd, data, size);
}

namespace {

using Open = int (*)(const char*, int, ...);

int open_as_faulted(Open real, const char* path, int flags, mode_t mode)
{
    if ((flags & O_TMPFILE) == O_TMPFILE && getenv("TAVIK_NO_UNNAMED_FILES")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return real(path, flags, mode);
}

mode_t mode_argument(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...)
{
    static Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_as_faulted(real, path, flags, mode);
}

// The same function under the name of its 64-bit offsets, which is the
// same call on a 64-bit machine.
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));

extern "C" int poll(struct pollfd* fds, nfds_t count, int timeout)
{
    using Poll = int (*)(struct pollfd*, nfds_t, int);
    static Poll real = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "poll"));
    int n = real(fds, count, timeout);
    const char* late = getenv("TAVIK_LATE_THREADS_MS");
    if (late && gettid() != getpid() && count == 1 && (fds[0].events & POLLOUT)) {
        long ms = atol(late);
        struct timespec pause = {ms / 1000, ms % 1000 * 1000000};
        nanosleep(&pause, nullptr);
    }
    return n;
}
