#include "int21.h"

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "command_tail.h"
#include "driver.h"
#include "platform.h"

namespace {

inline uint16_t offset_of(const void* p)
{
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

// Function 3Fh: reads up to count bytes from a handle; 0 at the end or on an error.
uint16_t dos_read(uint16_t handle, void* destination, uint16_t count)
{
    DosCall r = {0x3F00, handle, count, offset_of(destination)};
    return dos_call(r) ? 0 : r.ax;
}

// Function 40h: writes count bytes to a handle.
void dos_write(uint16_t handle, const void* source, uint16_t count)
{
    DosCall r = {0x4000, handle, count, offset_of(source)};
    dos_call(r);
}

// ---- standard output, buffered; line ends become CR LF ----

struct ConsoleOutput {
    char buffer[256];
    uint16_t count;  // bytes waiting in buffer
};

ConsoleOutput out;

void flush_output()
{
    if (out.count > 0)
        dos_write(1, out.buffer, out.count);
    out.count = 0;
}

void put_char(char c)
{
    if (out.count + 2u > sizeof out.buffer)
        flush_output();
    if (c == '\n')
        out.buffer[out.count++] = '\r';
    out.buffer[out.count++] = c;
}

// A field of text right-aligned in width characters, blanks in front.
void put_field(const char* text, uint16_t length, int width)
{
    for (int i = length; i < width; ++i)
        put_char(' ');
    for (uint16_t i = 0; i < length; ++i)
        put_char(text[i]);
}

// A number in base 10 or 16 (lower case), with its minus sign.
void put_number(int32_t value, uint16_t base, int width)
{
    char digits[12];
    uint16_t n = sizeof digits;
    bool negative = base == 10 && value < 0;
    uint32_t v = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        uint16_t d = static_cast<uint16_t>(v % base);
        digits[--n] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        v /= base;
    } while (v != 0);
    if (negative)
        digits[--n] = '-';
    put_field(digits + n, static_cast<uint16_t>(sizeof digits - n), width);
}

// ---- standard input ----

// Function 3Fh on handle 0, one byte: -1 at the end of input.
int read_input_byte()
{
    uint8_t c;
    return dos_read(0, &c, 1) == 1 ? c : -1;
}

// ---- the picture file, read through a buffer of the platform's own ----

// The buffer's size: whole sectors, so that DOS reads into it directly.
const uint16_t file_buffer_size = 2048;
const uint16_t sector_bytes = 512;

struct PictureFile {
    uint16_t handle;
    bool ended;         // end of file or a read error: every later read delivers 0
    uint8_t buffer[file_buffer_size + 3];
    uint16_t buffered;  // bytes in buffer
    uint16_t position;  // next unread byte in buffer
};

PictureFile file;

CommandLine arguments;

char program_name[] = "TAVIK";

// What TAVIK /? prints.
const char usage_text[] =
    "Shows a GIF87a picture on a Hercules graphics card.\n"
    "\n"
    "TAVIK [-p] [-c] [-x:factor] [-y:factor] [[drive:][path]filename]\n"
    "\n"
    "  -p         Prints the picture's parameters instead.\n"
    "  -c         Lists the colour maps with their grey levels.\n"
    "  -x:factor  Scales the picture across (-x:0.5 halves it).\n"
    "  -y:factor  Scales the picture down.\n"
    "  filename   The picture; asked for when not given.\n"
    "\n"
    "A key ends the drawing; Enter ends the picture. Errorlevel 1 after an abort.\n";

}  // namespace

// ---- the platform functions of the viewer ----

int platform_open_file(const char* name)
{
    // A name with a wildcard names no file (some DOS versions would open the
    // first match).
    for (const char* p = name; *p != '\0'; ++p)
        if (*p == '*' || *p == '?')
            return -1;
    // Function 3Dh, access mode 0: read-only. DOS files have no text mode
    // of their own: the bytes arrive as they are.
    DosCall r = {0x3D00, 0, 0, offset_of(name)};
    if (dos_call(r))
        return -1;
    file.handle = r.ax;
    return 0;
}

uint8_t* file_unread()
{
    return file.buffer + file.position;
}

uint8_t* file_unread_end()
{
    return file.buffer + file.buffered;
}

void file_take(const uint8_t* p)
{
    file.position = static_cast<uint16_t>(p - file.buffer);
}

bool file_ended()
{
    return file.ended;
}

bool file_more()
{
    if (file.ended)
        return false;
    uint16_t unread = static_cast<uint16_t>(file.buffered - file.position);
    copy_bytes(file.buffer, file.buffer + file.position, unread);
    file.position = 0;
    file.buffered = unread;
    uint16_t room = static_cast<uint16_t>((file_buffer_size - unread) & ~(sector_bytes - 1));
    if (room == 0)
        return false;
    uint16_t n = dos_read(file.handle, file.buffer + unread, room);
    if (n == 0) {
        file.ended = true;
        return false;
    }
    file.buffered = static_cast<uint16_t>(file.buffered + n);
    return true;
}

uint16_t platform_read_file(void* destination, uint16_t count)
{
    uint8_t* to = static_cast<uint8_t*>(destination);
    // Most reads (a length byte, a colour map's entry) lie in the buffer.
    // (Bytes left there once the file has ended are a sub-block it ended
    // inside: not delivered.)
    uint16_t position = file.position;
    if (count <= static_cast<uint16_t>(file.buffered - position) && !file.ended) {
        tavik_copy_bytes(to, file.buffer + position, count);
        file.position = static_cast<uint16_t>(position + count);
        return count;
    }
    uint16_t delivered = 0;
    while (delivered < count && !file.ended) {
        if (file.position == file.buffered) {
            file.position = 0;
            file.buffered = dos_read(file.handle, file.buffer, file_buffer_size);
            if (file.buffered == 0) {
                file.ended = true;
                break;
            }
        }
        uint16_t n = static_cast<uint16_t>(file.buffered - file.position);
        if (n > count - delivered)
            n = static_cast<uint16_t>(count - delivered);
        copy_bytes(to + delivered, file.buffer + file.position, n);
        file.position = static_cast<uint16_t>(file.position + n);
        delivered = static_cast<uint16_t>(delivered + n);
    }
    return delivered;
}

// The numbers of %d and %x arrive as int32_t, whatever the width of int.
void platform_print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            put_char(*p);
            continue;
        }
        int width = 0;
        while (*++p >= '0' && *p <= '9')
            width = width * 10 + (*p - '0');
        if (*p == 's') {
            const char* s = va_arg(args, const char*);
            uint16_t n = 0;
            while (s[n] != '\0')
                ++n;
            put_field(s, n, width);
        } else if (*p == 'd') {
            put_number(va_arg(args, int32_t), 10, width);
        } else if (*p == 'x') {
            put_number(va_arg(args, int32_t), 16, width);
        } else if (*p == '\0') {
            break;
        } else {
            put_char(*p);  // %% and anything unknown: the character itself
        }
    }
    va_end(args);
}

// DOS file names hold no control characters to hide: shown as given.
const char* platform_shown_name(const char* name)
{
    return name;
}

int platform_read_line(char* buffer, uint16_t capacity)
{
    flush_output();
    uint16_t length = 0;
    bool fits = true;
    bool carriage_return = false;  // a CR held back: it is dropped before LF
    for (;;) {
        int c = read_input_byte();
        if (c < 0 || c == '\n')
            break;
        if (carriage_return) {
            if (length + 1u < capacity)
                buffer[length++] = '\r';
            else
                fits = false;
        }
        carriage_return = c == '\r';
        if (carriage_return)
            continue;
        // A zero byte would end the name early, and no file name holds one:
        // such a line is refused like one that is too long.
        if (length + 1u < capacity && c != '\0')
            buffer[length++] = static_cast<char>(c);
        else
            fits = false;
    }
    buffer[length] = '\0';
    return fits ? static_cast<int>(length) : -1;
}

int platform_read_char()
{
    flush_output();
    return read_input_byte();
}

bool key_waiting()
{
    // Function 0Bh: FFh when standard input has a character ready, from the
    // keyboard or a redirected file alike; it reads nothing, and it is where
    // DOS notices a break key. Some DOS versions answer FFh for a redirected
    // file even at its end, so a yes is confirmed by IOCTL function 4406h
    // (input status of handle 0), which for a file means "not at its end".
    if (dos_input_status() == 0)
        return false;
    DosCall status = {0x4406, 0, 0, 0};
    if (dos_call(status))
        return true;
    return (status.ax & 0xFF) != 0;
}

void platform_exit(int status)
{
    flush_output();
    DosCall r = {static_cast<uint16_t>(0x4C00 | (status & 0xFF)), 0, 0, 0};
    dos_call(r);
    for (;;) {
    }
}

int run_command_tail(const uint8_t* command_tail)
{
    split_command_tail(command_tail, program_name, arguments);
    if (asks_for_usage(arguments))
        platform_print("%s", usage_text);
    else
        viewer_main(arguments.count, arguments.list);
    flush_output();
    return 0;
}
