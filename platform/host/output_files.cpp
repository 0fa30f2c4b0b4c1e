#include "output_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <linux/capability.h>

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

// The kernel follows at most this many links in one name.
const int most_links = 40;

// A folder where anyone may make files, but only their owners (and the
// folder's) may remove or replace them: /tmp.
bool sticky_and_shared(const struct stat& folder)
{
    return (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
}

// Whether this process may replace files of others in a sticky folder: it
// has CAP_FOWNER in its effective set.
bool may_replace_others_files()
{
    FILE* status = fopen("/proc/self/status", "re");
    if (!status)
        return geteuid() == 0;
    char line[256];
    unsigned long long effective = 0;
    bool found = false;
    while (!found && fgets(line, sizeof line, status))
        found = sscanf(line, "CapEff: %llx", &effective) == 1;
    fclose(status);
    return found ? (effective >> CAP_FOWNER & 1) != 0 : geteuid() == 0;
}

// Follows the links the name ends in, as the kernel follows them for this
// process, to the file they lead to (which need not exist yet): that file
// is the one replaced, and the links stay. A link in a folder that is
// sticky and writable by others is followed only when its owner is this
// process's user or the folder's owner, so that no other user's link can
// steer the file (the kernel's protected_symlinks). False, with why saying
// which, for such a link, more links than the kernel follows (a loop), or
// a name that cannot be looked at.
bool follow_links(const std::string& name, std::string& target, std::string& why)
{
    auto refuse = [&why](int error_number) {
        why = strerror(error_number);
        return false;
    };
    std::string path = name;
    for (int links = 0;; ++links) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return refuse(errno);
            break;  // not there yet
        }
        if (!S_ISLNK(st.st_mode))
            break;
        if (links == most_links)
            return refuse(ELOOP);
        struct stat folder;
        if (stat(folder_of(path).c_str(), &folder) != 0)
            return refuse(errno);
        if (sticky_and_shared(folder) && st.st_uid != geteuid() && st.st_uid != folder.st_uid) {
            why = std::string(strerror(EACCES)) + ": " + path + " is another user's link in a folder open to all";
            return false;
        }
        std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        ssize_t n = readlink(path.c_str(), &to[0], to.size());
        if (n < 0)
            return refuse(errno);
        if (static_cast<size_t>(n) >= to.size())
            return refuse(ENAMETOOLONG);
        to.resize(static_cast<size_t>(n));
        path = to[0] == '/' ? to : folder_of(path) + "/" + to;
    }
    target = path;
    return true;
}

FileIdentity identity_of(const struct stat& st)
{
    FileIdentity id;
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    // The kernel's memory devices (/dev/null, /dev/zero, /dev/full) hold
    // nothing that writing could lose or mix.
    id.harmless = S_ISCHR(st.st_mode) && major(st.st_rdev) == 1;
    return id;
}

// Whether writing one would write the other.
bool same_file(const FileIdentity& a, const FileIdentity& b)
{
    return !a.harmless && !b.harmless && a.exists == b.exists && a.device == b.device && a.inode == b.inode &&
           a.name == b.name;
}

// What else of the run the output is, if anything: standard output or
// error, or an earlier output. Empty when none.
std::string other_use(const OutputFile& f, OutputFile* const* earlier, int earlier_count, bool stdout_kept)
{
    for (int fd = stdout_kept ? 2 : 1; fd <= 2; ++fd) {
        struct stat st;
        if (fstat(fd, &st) == 0 && same_file(f.identity, identity_of(st)))
            return fd == 1 ? "it is standard output" : "it is standard error";
    }
    for (int i = 0; i < earlier_count; ++i)
        if (earlier[i]->fd >= 0 && same_file(f.identity, earlier[i]->identity))
            return std::string("it is the ") + earlier[i]->what + " file " + earlier[i]->name;
    return "";
}

// The name a temporary file beside the target starts with: ".NAME." where
// that leaves room for what follows in the longest name the folder takes,
// else ".tavik-".
std::string temporary_stem(const OutputFile& f, size_t room_after)
{
    std::string base = base_of(f.target);
    std::string folder = folder_of(f.target) + "/";
    if (2 + base.size() + room_after <= static_cast<size_t>(f.name_max))
        return folder + "." + base + ".";
    return folder + ".tavik-";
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
    // The process number, a minus and a count of at most 10 digits.
    std::string stem = temporary_stem(f, 22) + std::to_string(getpid()) + "-";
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

bool create_output(OutputFile& f, OutputFile* const* earlier, int earlier_count, bool stdout_kept,
                   std::string& why)
{
    why.clear();
    if (f.name.empty())
        return true;
    auto refuse = [&why](int error_number) {
        why = strerror(error_number);
        return false;
    };
    if (!follow_links(f.name, f.target, why))
        return false;
    // The file as the kernel reaches it by its name: a link of /proc (as
    // /dev/stdout is) may lead where no name does, to a pipe.
    struct stat st;
    bool exists = stat(f.name.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        return refuse(errno);
    std::string folder = folder_of(f.target);
    struct stat folder_st;
    if (stat(folder.c_str(), &folder_st) != 0)
        return refuse(errno);
    if (!S_ISDIR(folder_st.st_mode))
        return refuse(ENOTDIR);
    long name_max = pathconf(folder.c_str(), _PC_NAME_MAX);
    f.name_max = name_max > 0 ? name_max : 255;
    if (exists) {
        f.identity = identity_of(st);
    } else {
        f.identity = FileIdentity{};
        f.identity.device = folder_st.st_dev;
        f.identity.inode = folder_st.st_ino;
        f.identity.name = base_of(f.target);
    }
    why = other_use(f, earlier, earlier_count, stdout_kept);
    if (!why.empty())
        return false;
    if (exists && S_ISDIR(st.st_mode))
        return refuse(EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a FIFO: nothing to replace, the contents go to it as
        // they are (a FIFO waits here for its reader).
        f.in_place = true;
        do
            f.fd = open(f.name.c_str(), O_WRONLY | O_CLOEXEC);
        while (f.fd < 0 && errno == EINTR);
        return f.fd >= 0 || refuse(errno);
    }
    if (exists) {
        // Replaced only at the end, but it must be writable now, and
        // replaceable: in a sticky folder only its owner, the folder's and
        // a process that may override them can replace it. It keeps its
        // permissions.
        int probe = open(f.target.c_str(), O_WRONLY | O_CLOEXEC);
        if (probe < 0)
            return refuse(errno);
        close(probe);
        if ((folder_st.st_mode & S_ISVTX) && st.st_uid != geteuid() && folder_st.st_uid != geteuid() &&
            !may_replace_others_files())
            return refuse(EPERM);
        f.mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        f.mode = 0666 & ~mask;
    }
    f.fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (f.fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, hidden.
        std::string name = temporary_stem(f, 6) + "XXXXXX";
        f.fd = mkostemp(&name[0], O_CLOEXEC);
        if (f.fd >= 0)
            f.temporary = name;
    }
    return f.fd >= 0 || refuse(errno);
}

const OutputFile* output_that_is(int fd, OutputFile* const* outputs, int count)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return nullptr;
    FileIdentity id = identity_of(st);
    for (int i = 0; i < count; ++i)
        if (outputs[i]->fd >= 0 && same_file(id, outputs[i]->identity))
            return outputs[i];
    return nullptr;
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

void report_output_file(const OutputFile& f, const std::string& why)
{
    report("cannot write %s file %s: %s", f.what, f.name.c_str(), why.c_str());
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
            report_output_file(shot, strerror(errno));
            drop_output(shot);
            status = 2;
        }
    }
    if (state->vram_file.fd >= 0 && !fill_output(state->vram_file, the_card.memory, sizeof the_card.memory)) {
        report_output_file(state->vram_file, strerror(errno));
        status = 2;
    }
    if (state->port_log_file.fd >= 0) {
        std::string log;
        if (!port_log(log) || !fill_output(state->port_log_file, log.data(), log.size())) {
            report_output_file(state->port_log_file, strerror(errno));
            drop_output(state->port_log_file);
            status = 2;
        }
    }
    return status;
}

}  // namespace host
