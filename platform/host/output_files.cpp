#include "output_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "common.h"
#include "host_state.h"
#include "messages.h"
#include "png_writer.h"

namespace host {

const char* volatile unwritten_files[3];
volatile sig_atomic_t unwritten_count = 0;

bool create_output(OutputFile& f)
{
    if (f.name.empty())
        return true;
    f.fd = open(f.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    f.created = f.fd >= 0;
    if (f.fd < 0 && errno == EEXIST) {
        f.fd = open(f.name.c_str(), O_WRONLY | O_CLOEXEC);
        if (f.fd < 0 && errno == ENOENT) {  // a link to a file not there yet
            f.fd = open(f.name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
            f.created = f.fd >= 0;
        }
    }
    return f.fd >= 0;
}

void drop_output(OutputFile& f)
{
    if (f.fd < 0)
        return;
    close(f.fd);
    f.fd = -1;
    if (f.created)
        unlink(f.name.c_str());
}

namespace {

// Writes an output file's contents in place of what it held; false with
// errno set when that fails.
bool fill_output(OutputFile& f, const void* data, size_t size)
{
    int fd = f.fd;
    f.fd = -1;
    if (ftruncate(fd, 0) != 0 && errno != EINVAL)  // EINVAL: no regular file, nothing to cut
        return close(fd), false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int e = n < 0 ? errno : EIO;
            close(fd);
            errno = e;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return close(fd) == 0;
}

}  // namespace

void report_output_file(const OutputFile& f)
{
    report("cannot write %s file %s: %s", f.what, f.name.c_str(), strerror(errno));
}

void capture_screenshot()
{
    if (state->options.screenshot_file.empty())
        return;
    state->screenshot = card::capture_graphics(the_card);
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
        } else if (!encode_png(state->screenshot, png, false) || !fill_output(shot, png.data(), png.size())) {
            if (png.empty())
                errno = ENOMEM;  // libpng gave up
            report_output_file(shot);
            status = 2;
        }
    }
    if (state->vram_file.fd >= 0 && !fill_output(state->vram_file, the_card.memory, sizeof the_card.memory)) {
        report_output_file(state->vram_file);
        status = 2;
    }
    if (state->port_log_file.fd >= 0) {
        std::string log;
        char line[16];
        for (const auto& w : state->port_writes) {
            snprintf(line, sizeof line, "%03x %02x\n", w.first, w.second);
            log += line;
        }
        if (!fill_output(state->port_log_file, log.data(), log.size())) {
            report_output_file(state->port_log_file);
            status = 2;
        }
    }
    return status;
}

}  // namespace host
