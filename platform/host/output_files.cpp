#include "output_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>

#include "common.h"
#include "host_state.h"
#include "messages.h"
#include "png_writer.h"

namespace host {

const char* volatile unwritten_files[3];
volatile sig_atomic_t unwritten_count = 0;

namespace {

std::string folder_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path with the links it ends in followed, to the file they lead to
// (which need not exist yet): that file is the one replaced, and the links
// stay.
std::string followed_links(std::string path)
{
    for (int links = 0; links < 40; ++links) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        ssize_t n = readlink(path.c_str(), &to[0], to.size());
        if (n < 0 || static_cast<size_t>(n) >= to.size())
            return path;
        to.resize(static_cast<size_t>(n));
        path = to[0] == '/' ? to : folder_of(path) + "/" + to;
    }
    return path;
}

bool write_all(int fd, const char* p, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool sync_fd(int fd)
{
    int r;
    do
        r = fsync(fd);
    while (r != 0 && errno == EINTR);
    return r == 0 || errno == EINVAL;  // EINVAL: nothing there to sync
}

// Gives an unnamed temporary file a name beside the target, for the rename.
bool name_temporary(OutputFile& f)
{
    char from[32];
    snprintf(from, sizeof from, "/proc/self/fd/%d", f.fd);
    std::string stem = folder_of(f.target) + "/." + base_of(f.target) + "." + std::to_string(getpid()) + "-";
    for (unsigned i = 0;; ++i) {
        std::string name = stem + std::to_string(i);
        if (linkat(AT_FDCWD, from, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            f.temporary = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
}

// Writes an output file's contents; false with errno set when that fails.
// A regular file's contents go to its temporary file, which replaces it
// once it is complete and synced; anything else is written in place.
bool fill_output(OutputFile& f, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    if (f.in_place) {
        int fd = f.fd;
        f.fd = -1;
        if (ftruncate(fd, 0) != 0 && errno != EINVAL)  // EINVAL: no regular file, nothing to cut
            return close(fd), false;
        if (!write_all(fd, p, size)) {
            int e = errno;
            close(fd);
            errno = e;
            return false;
        }
        return close(fd) == 0;
    }
    bool done = write_all(f.fd, p, size) && fchmod(f.fd, f.mode) == 0 && sync_fd(f.fd) &&
                (!f.temporary.empty() || name_temporary(f)) && rename(f.temporary.c_str(), f.target.c_str()) == 0;
    int e = errno;
    if (done) {
        f.temporary.clear();
        // The rename on the disk too.
        int folder = open(folder_of(f.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            sync_fd(folder);
            close(folder);
        }
    }
    drop_output(f);
    errno = e;
    return done;
}

// The screenshot as a PNG; false with errno set when it cannot be made.
bool encode_screenshot(std::string& png)
{
    try {
        if (encode_png(state->screenshot, png, false))
            return true;
    } catch (const std::bad_alloc&) {
    }
    errno = ENOMEM;  // libpng gave up, or the memory did
    return false;
}

// The port log, a "port value" line in hexadecimal for each write; false
// (errno ENOMEM) without the memory for it.
bool port_log(std::string& log)
{
    try {
        char line[16];
        for (const auto& w : state->port_writes) {
            snprintf(line, sizeof line, "%03x %02x\n", w.first, w.second);
            log += line;
        }
        return true;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return false;
    }
}

}  // namespace

bool create_output(OutputFile& f)
{
    if (f.name.empty())
        return true;
    f.target = followed_links(f.name);
    struct stat st;
    bool exists = stat(f.target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a FIFO: nothing to replace, the contents go to it as
        // they are (a FIFO waits here for its reader).
        f.in_place = true;
        do
            f.fd = open(f.target.c_str(), O_WRONLY | O_CLOEXEC);
        while (f.fd < 0 && errno == EINTR);
        return f.fd >= 0;
    }
    if (exists) {
        // Replaced only at the end, but it must be writable now; it keeps
        // its permissions.
        int probe = open(f.target.c_str(), O_WRONLY | O_CLOEXEC);
        if (probe < 0)
            return false;
        close(probe);
        f.mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        f.mode = 0666 & ~mask;
    }
    std::string folder = folder_of(f.target);
    f.fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (f.fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, hidden.
        std::string name = folder + "/." + base_of(f.target) + ".XXXXXX";
        f.fd = mkostemp(&name[0], O_CLOEXEC);
        if (f.fd >= 0)
            f.temporary = name;
    }
    return f.fd >= 0;
}

void drop_output(OutputFile& f)
{
    if (f.fd < 0)
        return;
    close(f.fd);
    f.fd = -1;
    if (!f.temporary.empty())
        unlink(f.temporary.c_str());
    f.temporary.clear();
}

void report_output_file(const OutputFile& f)
{
    report("cannot write %s file %s: %s", f.what, f.name.c_str(), strerror(errno));
}

void capture_screenshot()
{
    if (state->options.screenshot_file.empty())
        return;
    // Without the memory for it the picture stays empty, and the screenshot
    // file is reported as not written.
    try {
        state->screenshot = card::capture_graphics(the_card);
    } catch (const std::bad_alloc&) {
        state->screenshot = card::Picture{};
    }
    state->have_screenshot = true;
}

int write_outputs(int status)
{
    unwritten_count = 0;
    if (card::in_graphics_mode(the_card) && state->graphics_shown)
        capture_screenshot();
    OutputFile& shot = state->screenshot_file;
    if (shot.fd >= 0) {
        std::string png;
        if (!state->have_screenshot) {
            // Said, so that the file's absence (or its old contents) is no surprise.
            report("no screenshot written to %s: %s", shot.name.c_str(),
                   ::options.print_mode ? "print mode (-p) draws no picture" : "the card displayed no picture");
            drop_output(shot);
        } else if (!encode_screenshot(png) || !fill_output(shot, png.data(), png.size())) {
            report_output_file(shot);
            drop_output(shot);
            status = 2;
        }
    }
    if (state->vram_file.fd >= 0 && !fill_output(state->vram_file, the_card.memory, sizeof the_card.memory)) {
        report_output_file(state->vram_file);
        status = 2;
    }
    if (state->port_log_file.fd >= 0) {
        std::string log;
        if (!port_log(log) || !fill_output(state->port_log_file, log.data(), log.size())) {
            report_output_file(state->port_log_file);
            drop_output(state->port_log_file);
            status = 2;
        }
    }
    return status;
}

}  // namespace host
