#include "host.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <setjmp.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "monitor.h"
#include "output.h"
#include "png_writer.h"

#include "driver.h"
#include "platform.h"

namespace {

// The picture file, read through a buffer of the host's own so that the
// viewer's one-byte requests cost no system call each.
struct PictureFile {
    int fd = -1;
    bool ended = false;  // end of file or a read error: every later read delivers 0
    const uint8_t* memory = nullptr;  // file bytes given by the caller instead of a file
    size_t memory_size = 0;
    size_t memory_position = 0;
    uint8_t buffer[65536];
    size_t buffered = 0;  // bytes in buffer
    size_t position = 0;  // next unread byte in buffer
};

// How the terminal takes keys: as the run found it (the prompt), a key at a
// time without echo (while the picture is drawn), or a line without echo
// (the wait at the terminator: Enter ends it, and nothing typed shows).
enum class KeyMode { as_found, single_keys, quiet_line };

// Standard input. The host keeps none of it: the key test asks whether a
// byte waits without reading it, and the prompt and the wait at the
// terminator read only the bytes they take, so what follows is left for the
// next reader. Only a device that cannot say what waits (/dev/zero) has its
// one byte read and kept.
struct ConsoleInput {
    bool from_memory = false;         // bytes given by the caller instead of descriptor 0
    const uint8_t* memory = nullptr;  // those bytes not yet read
    size_t memory_left = 0;
    bool ended = false;               // end of input: every later read delivers nothing
    bool terminal = false;            // standard input is a terminal
    bool regular_file = false;        // a regular file: what waits is its size less the offset
    int kept_byte = -1;               // a byte a device gave up to say that one waits; -1 none
    KeyMode mode = KeyMode::as_found;
    struct termios saved = {};        // the terminal's settings as found
};

// An output file of the host options: created before the run, written at
// its end.
struct OutputFile {
    const char* what = "";  // as the messages name it
    std::string name;       // empty: not asked for
    int fd = -1;
    bool created = false;   // this run created the file (it did not exist)
};

struct HostState {
    HostOptions options;
    HostInput input;
    PictureFile file;
    ConsoleInput console;
    bool stdout_terminal = false;  // standard output is a terminal
    std::string out_kept;   // standard output kept for the caller
    std::string shown_name; // the file name as shown at a terminal
    OutputFile screenshot_file, vram_file, port_log_file;
    std::vector<std::pair<uint16_t, uint8_t>> port_writes;
    bool graphics_shown = false;    // the card has displayed graphics with the video on
    bool have_screenshot = false;
    card::Picture screenshot;
    monitor::TerminalMonitor monitor;  // the card's screen in the terminal
    jmp_buf run_end;
    int exit_status = 0;
};

card::HerculesCard the_card;
HostState* state = nullptr;

// The output files this run created and has not written yet, for a signal
// that ends the process to remove again.
const char* volatile unwritten_files[3];
volatile sig_atomic_t unwritten_count = 0;

void at_ending_signal()
{
    output::write_for_signal();
    for (int i = 0; i < unwritten_count; ++i)
        unlink(unwritten_files[i]);
}

void flush_output()
{
    if (!state->input.stdout_to_memory)
        output::flush();
}

void set_key_mode(KeyMode mode)
{
    ConsoleInput& in = state->console;
    if (!in.terminal || mode == in.mode)
        return;
    if (mode == KeyMode::as_found) {
        tcsetattr(0, TCSANOW, &in.saved);
        monitor::guard::keys_switched(nullptr, nullptr);
        in.mode = mode;
        return;
    }
    if (in.mode == KeyMode::as_found && tcgetattr(0, &in.saved) != 0)
        return;
    struct termios keys = in.saved;
    if (mode == KeyMode::single_keys) {
        keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
    } else {
        keys.c_lflag |= ICANON;
        keys.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
    }
    // The guard learns of the change first: a signal in between puts back
    // settings that are still as found, which does no harm.
    monitor::guard::keys_switched(&in.saved, &keys);
    if (tcsetattr(0, TCSANOW, &keys) != 0) {
        if (in.mode == KeyMode::as_found)
            monitor::guard::keys_switched(nullptr, nullptr);
        return;
    }
    in.mode = mode;
}

// Whether a byte of standard input can be had now, found out without
// reading it: a regular file by its size against the offset, a terminal, a
// pipe or a socket by poll and the count of bytes waiting.
bool input_waiting()
{
    ConsoleInput& in = state->console;
    if (in.regular_file) {
        struct stat st;
        off_t at = lseek(0, 0, SEEK_CUR);
        if (at >= 0 && fstat(0, &st) == 0)
            return st.st_size > at;
    }
    struct pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0)
        return false;
    if (p.revents & POLLNVAL) {
        in.ended = true;
        return false;
    }
    int count = 0;
    if (ioctl(0, FIONREAD, &count) == 0) {
        if (count == 0 && (p.revents & POLLHUP))
            in.ended = true;  // the writer is gone and nothing is left
        return count > 0;
    }
    // A device that cannot tell what waits (/dev/null, /dev/zero): the one
    // byte is read and kept for the next read.
    for (;;) {
        uint8_t c;
        ssize_t n = read(0, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 1) {
            in.kept_byte = c;
            return true;
        }
        in.ended = true;
        return false;
    }
}

// The next byte of standard input, waiting for it; -1 at the end of input.
int next_console_byte()
{
    ConsoleInput& in = state->console;
    if (in.from_memory) {
        if (in.memory_left == 0)
            return -1;
        --in.memory_left;
        return *in.memory++;
    }
    if (in.kept_byte >= 0) {
        int c = in.kept_byte;
        in.kept_byte = -1;
        return c;
    }
    if (in.ended)
        return -1;
    for (;;) {
        uint8_t c;
        ssize_t n = read(0, &c, 1);
        if (n == 1)
            return c;
        if (n < 0 && errno == EINTR) {
            state->monitor.redraw_if_asked(the_card);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd p = {0, POLLIN, 0};
            poll(&p, 1, -1);
            continue;
        }
        in.ended = true;
        return -1;
    }
}

// Creates an output file, or finds it there; false with errno set when it
// cannot be had for writing. An existing file keeps its contents until it
// is written at the end.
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

// Closes an output file that is not to be written; one this run created
// goes again.
void drop_output(OutputFile& f)
{
    if (f.fd < 0)
        return;
    close(f.fd);
    f.fd = -1;
    if (f.created)
        unlink(f.name.c_str());
}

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

void report_output_file(const OutputFile& f)
{
    fprintf(stderr, "tavik: cannot write %s file %s: %s\n", f.what, f.name.c_str(), strerror(errno));
}

// Keeps the picture the card displays for the screenshot file; without one
// asked for there is nothing to keep it for.
void capture_screenshot()
{
    if (state->options.screenshot_file.empty())
        return;
    state->screenshot = card::capture_graphics(the_card);
    state->have_screenshot = true;
}

// Writes the outputs the host options ask for; returns 2 when one of them
// cannot be written, else the status given.
int write_outputs(int status)
{
    unwritten_count = 0;
    if (card::in_graphics_mode(the_card) && state->graphics_shown)
        capture_screenshot();
    OutputFile& shot = state->screenshot_file;
    if (shot.fd >= 0) {
        std::string png;
        if (!state->have_screenshot) {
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

// Everything that ends a run: the held text written, the terminal restored
// (keys typed at it and not read are discarded, as full-screen programs do,
// so that none reach the shell), outputs written, a failed standard output
// reported. A run that ends with the card still in graphics (the file ended
// without a terminator) leaves its picture on the normal screen, after the
// text written while it was up.
[[noreturn]] void end_run(int status)
{
    bool picture_stays = state->monitor.showing();
    state->monitor.close();
    if (!state->input.stdout_to_memory)
        output::hold(false);
    flush_output();
    if (picture_stays)
        state->monitor.draw_on_normal_screen(the_card);
    if (state->console.mode != KeyMode::as_found) {
        tcflush(0, TCIFLUSH);
        set_key_mode(KeyMode::as_found);
    }
    state->monitor.stop();
    monitor::guard::remove();
    status = write_outputs(status);
    if (!state->input.stdout_to_memory) {
        if (int e = output::hold_error()) {
            fprintf(stderr, "tavik: text written while the picture was up is lost: %s\n", strerror(e));
            status = 2;
        }
        if (int e = output::error()) {
            fprintf(stderr, "tavik: standard output: %s\n", strerror(e));
            status = 2;
        }
    }
    state->exit_status = status;
    longjmp(state->run_end, 1);
}

}  // namespace

int host_run(int argc, char** argv, const HostOptions& options, const HostInput& input)
{
    static HostState host;
    host.options = options;
    host.input = input;
    host.file = PictureFile{};
    host.file.memory = input.file_bytes;
    host.file.memory_size = input.file_size;
    host.console = ConsoleInput{};
    host.console.from_memory = input.stdin_from_memory;
    host.console.memory = input.stdin_bytes;
    host.console.memory_left = input.stdin_size;
    if (!input.stdin_from_memory) {
        struct stat st;
        host.console.terminal = isatty(0);
        host.console.regular_file = fstat(0, &st) == 0 && S_ISREG(st.st_mode);
    }
    host.stdout_terminal = !input.stdout_to_memory && isatty(1);
    host.out_kept.clear();
    host.shown_name.clear();
    host.port_writes.clear();
    host.graphics_shown = false;
    host.have_screenshot = false;
    host.screenshot = card::Picture{};
    host.exit_status = 0;
    the_card = card::HerculesCard{};
    state = &host;
    output::begin();

    // The output files exist before anything is drawn: one that cannot be
    // had ends the run here, before the card is touched.
    host.screenshot_file = OutputFile{"screenshot", options.screenshot_file};
    host.vram_file = OutputFile{"video memory", options.vram_file};
    host.port_log_file = OutputFile{"port log", options.port_log_file};
    OutputFile* outputs[] = {&host.screenshot_file, &host.vram_file, &host.port_log_file};
    unwritten_count = 0;
    for (OutputFile* f : outputs) {
        if (!create_output(*f)) {
            report_output_file(*f);
            for (OutputFile* g : outputs)
                drop_output(*g);
            return 2;
        }
        if (f->created)
            unwritten_files[unwritten_count++] = f->name.c_str();
    }

    host.monitor.start(input.stdout_to_memory ? MonitorChoice::none : options.monitor, options.monitor_format,
                       options.monitor_colors);
    if (!input.stdout_to_memory)
        monitor::guard::install(at_ending_signal);

    if (setjmp(host.run_end) == 0) {
        viewer_main(argc, argv, options.gif89a ? 1 : 0);
        end_run(0);  // the file ended between blocks
    }
    if (host.file.fd >= 0)
        close(host.file.fd);
    host.file.fd = -1;
    return host.exit_status;
}

int host_run(const std::vector<std::string>& arguments, const HostOptions& options, const HostInput& input)
{
    std::vector<std::string> storage = arguments;
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    return host_run(static_cast<int>(storage.size()), argv.data(), options, input);
}

HostInput memory_input(const std::vector<uint8_t>& file, const std::string& stdin_text)
{
    HostInput input;
    input.file_from_memory = true;
    input.file_bytes = file.data();
    input.file_size = file.size();
    input.stdin_from_memory = true;
    input.stdin_bytes = reinterpret_cast<const uint8_t*>(stdin_text.data());
    input.stdin_size = stdin_text.size();
    input.stdout_to_memory = true;
    return input;
}

const card::HerculesCard& host_card()
{
    return the_card;
}

const std::vector<std::pair<uint16_t, uint8_t>>& host_port_writes()
{
    return state->port_writes;
}

const std::string& host_stdout_text()
{
    return state->out_kept;
}

// ---- the platform functions of the viewer ----

int platform_open_file(const char* name)
{
    // An empty name names no file, whether the bytes come from memory or not.
    if (name[0] == '\0')
        return -1;
    if (state->input.file_from_memory)
        return 0;
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return -1;
    }
    state->file.fd = fd;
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
                ssize_t n;
                for (;;) {
                    n = read(f.fd, f.buffer, sizeof f.buffer);
                    if (n >= 0 || errno != EINTR)
                        break;
                    state->monitor.redraw_if_asked(the_card);  // a slow file: the screen may want drawing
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
        f.position += n;
        delivered = static_cast<uint16_t>(delivered + n);
    }
    return delivered;
}

void platform_print(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return;
    std::string big;
    const char* p = text;
    if (static_cast<size_t>(n) >= sizeof text) {
        // Longer than the line buffer (a long file name): format again in full.
        big.assign(static_cast<size_t>(n) + 1, '\0');
        va_start(args, format);
        vsnprintf(&big[0], big.size(), format, args);
        va_end(args);
        p = big.data();
    }
    if (state->input.stdout_to_memory)
        state->out_kept.append(p, static_cast<size_t>(n));
    else
        output::append(p, static_cast<size_t>(n));
}

const char* platform_shown_name(const char* name)
{
    // At a terminal a control character in the name would act on the
    // terminal: it is shown as '?', as ls shows it. Elsewhere the name goes
    // out as given.
    if (!state->stdout_terminal)
        return name;
    state->shown_name = output::shown_at_terminal(name);
    return state->shown_name.c_str();
}

int platform_read_line(char* buffer, uint16_t capacity)
{
    flush_output();
    set_key_mode(KeyMode::as_found);
    uint16_t length = 0;
    bool fits = true;
    for (;;) {
        int c = next_console_byte();
        if (c < 0 || c == '\n')
            break;
        // A zero byte would end the name early, and no file name holds one:
        // such a line is refused like one that is too long.
        if (length + 1 < capacity && c != '\0')
            buffer[length++] = static_cast<char>(c);
        else
            fits = false;
    }
    buffer[length] = '\0';
    return fits ? length : -1;
}

int platform_read_char()
{
    state->monitor.refresh(the_card);  // drawing stopped: the picture as it stands
    flush_output();
    set_key_mode(KeyMode::quiet_line);
    return next_console_byte();
}

bool key_waiting()
{
    state->monitor.row_end(the_card);
    ConsoleInput& in = state->console;
    if (in.from_memory)
        return in.memory_left > 0;
    if (in.kept_byte >= 0)
        return true;
    if (in.ended)
        return false;
    set_key_mode(KeyMode::single_keys);
    return input_waiting();
}

void platform_exit(int status)
{
    end_run(status);
}

void platform_port_out(uint16_t port, uint8_t value)
{
    state->port_writes.emplace_back(port, value);
    // The write that clears the graphics bit ends the picture: keep it as
    // the card displayed it, before the page is cleared.
    if (port == card::port_mode_control && card::in_graphics_mode(the_card) && state->graphics_shown &&
        !(value & card::mode_graphics))
        capture_screenshot();
    card::write_port(the_card, port, value);
    bool displayed = card::in_graphics_mode(the_card) && card::video_on(the_card);
    if (displayed)
        state->graphics_shown = true;
    // The terminal follows the card: the alternate screen holds the picture
    // while graphics are displayed. Text written before goes out first; text
    // held while the picture was up follows it when it closes.
    if (displayed && !state->monitor.showing() && state->monitor.enabled()) {
        output::hold(true);
        state->monitor.open();
    } else if (!displayed && state->monitor.showing()) {
        state->monitor.close();
        output::hold(false);
    }
}

void platform_video_fill_words(uint16_t offset, uint16_t value, uint16_t count)
{
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t at = static_cast<uint16_t>(offset + 2 * i);
        the_card.memory[at] = static_cast<uint8_t>(value);
        the_card.memory[static_cast<uint16_t>(at + 1)] = static_cast<uint8_t>(value >> 8);
    }
}

void platform_video_or_bytes(uint16_t offset, const uint8_t* bytes, uint16_t count)
{
    for (uint16_t i = 0; i < count; ++i)
        the_card.memory[static_cast<uint16_t>(offset + i)] |= bytes[i];
}
