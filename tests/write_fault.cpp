// A fault for the tests, put in with LD_PRELOAD: the process is killed
// (SIGKILL) half way through its first write to a regular file in the
// folder TAVIK_KILL_AT_WRITE_IN names (as it resolves), as a crash or a
// power cut would end it there.
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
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
