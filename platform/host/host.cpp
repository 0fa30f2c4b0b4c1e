#include "host.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "monitor.h"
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

// Standard input, buffered by the host: key_waiting counts what is held here.
struct ConsoleInput {
    bool ended = false;
    uint8_t buffer[4096];
    size_t buffered = 0;
    size_t position = 0;
    bool terminal = false;          // standard input is a terminal
    bool single_keys = false;       // the terminal is switched to single key presses
    struct termios saved = {};      // its settings before that
};

struct HostState {
    HostOptions options;
    HostInput input;
    PictureFile file;
    ConsoleInput console;
    std::string out;        // standard output not yet written
    std::string out_kept;   // standard output kept for the caller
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

void flush_output()
{
    // While the picture is up, text waits for the normal screen.
    if (state->out.empty() || state->monitor.showing())
        return;
    if (state->input.stdout_to_memory) {
        state->out_kept += state->out;
    } else {
        monitor::write_all(state->out.data(), state->out.size());
    }
    state->out.clear();
}

void set_single_keys(bool on)
{
    ConsoleInput& in = state->console;
    if (!in.terminal || on == in.single_keys)
        return;
    if (on) {
        if (tcgetattr(0, &in.saved) != 0)
            return;
        struct termios raw = in.saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(0, TCSANOW, &raw) != 0)
            return;
        monitor::guard::keys_switched(&in.saved);
    } else {
        tcsetattr(0, TCSANOW, &in.saved);
        monitor::guard::keys_switched(nullptr);
    }
    in.single_keys = on;
}

// Reads more of standard input into the console buffer. With wait false it
// returns at once when nothing is there. Returns false when nothing came.
bool fill_console(bool wait)
{
    ConsoleInput& in = state->console;
    if (in.ended)
        return false;
    if (state->input.stdin_from_memory) {
        size_t left = state->input.stdin_size;
        if (left == 0) {
            in.ended = true;
            return false;
        }
        size_t n = left < sizeof in.buffer ? left : sizeof in.buffer;
        memcpy(in.buffer, state->input.stdin_bytes, n);
        state->input.stdin_bytes += n;
        state->input.stdin_size -= n;
        in.buffered = n;
        in.position = 0;
        return true;
    }
    if (!wait) {
        struct pollfd p = {0, POLLIN, 0};
        int r = poll(&p, 1, 0);
        if (r <= 0)
            return false;
        if (p.revents & POLLNVAL) {
            in.ended = true;
            return false;
        }
    }
    for (;;) {
        ssize_t n = read(0, in.buffer, sizeof in.buffer);
        if (n < 0 && errno == EINTR) {
            state->monitor.redraw_if_asked(the_card);
            continue;
        }
        if (n <= 0) {
            in.ended = true;
            return false;
        }
        in.buffered = static_cast<size_t>(n);
        in.position = 0;
        return true;
    }
}

int next_console_byte()
{
    ConsoleInput& in = state->console;
    if (in.position == in.buffered && !fill_console(true))
        return -1;
    return in.buffer[in.position++];
}

bool write_file(const std::string& name, const void* data, size_t size)
{
    FILE* f = fopen(name.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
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
    const HostOptions& o = state->options;
    if (card::in_graphics_mode(the_card) && state->graphics_shown)
        capture_screenshot();
    if (!o.screenshot_file.empty() && state->have_screenshot) {
        if (!write_png(o.screenshot_file, state->screenshot)) {
            fprintf(stderr, "tavik: cannot write screenshot file %s\n", o.screenshot_file.c_str());
            status = 2;
        }
    }
    if (!o.vram_file.empty() && !write_file(o.vram_file, the_card.memory, sizeof the_card.memory)) {
        fprintf(stderr, "tavik: cannot write video memory file %s\n", o.vram_file.c_str());
        status = 2;
    }
    if (!o.port_log_file.empty()) {
        std::string log;
        char line[16];
        for (const auto& w : state->port_writes) {
            snprintf(line, sizeof line, "%03x %02x\n", w.first, w.second);
            log += line;
        }
        if (!write_file(o.port_log_file, log.data(), log.size())) {
            fprintf(stderr, "tavik: cannot write port log file %s\n", o.port_log_file.c_str());
            status = 2;
        }
    }
    return status;
}

// Everything that ends a run: output flushed, terminal restored, outputs
// written. A run that ends with the card still in graphics (the file ended
// without a terminator) leaves its picture on the normal screen, after the
// text written while it was up.
[[noreturn]] void end_run(int status)
{
    bool picture_stays = state->monitor.showing();
    state->monitor.close();
    flush_output();
    if (picture_stays)
        state->monitor.draw_on_normal_screen(the_card);
    set_single_keys(false);
    state->monitor.stop();
    monitor::guard::remove();
    state->exit_status = write_outputs(status);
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
    host.console.terminal = !input.stdin_from_memory && isatty(0);
    host.out.clear();
    host.out_kept.clear();
    host.port_writes.clear();
    host.graphics_shown = false;
    host.have_screenshot = false;
    host.screenshot = card::Picture{};
    host.exit_status = 0;
    the_card = card::HerculesCard{};
    state = &host;
    reset_viewer();
    host.monitor.start(input.stdout_to_memory ? MonitorChoice::none : options.monitor);
    if (host.console.terminal || host.monitor.enabled())
        monitor::guard::install();

    if (setjmp(host.run_end) == 0) {
        viewer_main(argc, argv);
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
    if (static_cast<size_t>(n) < sizeof text) {
        state->out.append(text, static_cast<size_t>(n));
    } else {
        // Longer than the line buffer (a long file name): format again in full.
        std::string big(static_cast<size_t>(n) + 1, '\0');
        va_start(args, format);
        vsnprintf(&big[0], big.size(), format, args);
        va_end(args);
        state->out.append(big.data(), static_cast<size_t>(n));
    }
    if (state->out.size() >= 65536)
        flush_output();
}

int platform_read_line(char* buffer, uint16_t capacity)
{
    flush_output();
    set_single_keys(false);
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
    set_single_keys(false);
    return next_console_byte();
}

bool key_waiting()
{
    state->monitor.row_end(the_card);
    ConsoleInput& in = state->console;
    if (in.position < in.buffered)
        return true;
    set_single_keys(true);
    return fill_console(false);
}

void platform_exit(int status)
{
    end_run(status);
}

uint64_t platform_text_to_binary64(const char* text)
{
    // Copy the accepted form into a clean text for strtod: the exponent
    // letters D and d become e, and anything after the form is left out.
    std::string clean;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '+' || *p == '-')
        clean += *p++;
    bool digits = false;
    bool point = false;
    for (;; ++p) {
        if (*p >= '0' && *p <= '9') {
            clean += *p;
            digits = true;
        } else if (*p == '.' && !point) {
            clean += *p;
            point = true;
        } else {
            break;
        }
    }
    double value = 0.0;
    if (digits) {
        if (*p == 'E' || *p == 'e' || *p == 'D' || *p == 'd') {
            const char* q = p + 1;
            std::string exponent = "e";
            if (*q == '+' || *q == '-')
                exponent += *q++;
            if (*q >= '0' && *q <= '9') {
                while (*q >= '0' && *q <= '9')
                    exponent += *q++;
                clean += exponent;
            }
        }
        value = strtod(clean.c_str(), nullptr);
    }
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

void port_out(uint16_t port, uint8_t value)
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
        flush_output();
        state->monitor.open();
    } else if (!displayed && state->monitor.showing()) {
        state->monitor.close();
        flush_output();
    }
}

uint8_t video_read_byte(uint16_t offset)
{
    return the_card.memory[offset];
}

void video_write_byte(uint16_t offset, uint8_t value)
{
    the_card.memory[offset] = value;
}

void video_write_word(uint16_t offset, uint16_t value)
{
    the_card.memory[offset] = static_cast<uint8_t>(value);
    the_card.memory[static_cast<uint16_t>(offset + 1)] = static_cast<uint8_t>(value >> 8);
}

void video_or_bytes(uint16_t offset, const uint8_t* bytes, uint16_t count)
{
    for (uint16_t i = 0; i < count; ++i)
        the_card.memory[static_cast<uint16_t>(offset + i)] |= bytes[i];
}
