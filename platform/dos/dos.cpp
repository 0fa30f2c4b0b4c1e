// The DOS platform under the viewer, for TAVIK.COM on an IBM PC compatible
// with a Hercules Graphics Card: the command tail split into arguments, the
// picture file, standard input and output and the exit status through
// INT 21h, and the card reached through OUT and segment B000h (held in FS by
// the start-up). It is built as 32-bit code run in real mode (g++ -m16) in
// the one 64 KiB segment of a .COM program: pointers are offsets in that
// segment, and int is 32 bits wide.
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "decimal.h"
#include "driver.h"
#include "platform.h"

namespace {

// ---- INT 21h ----

// One DOS call: AX, BX, CX, DX in; AX out, and the carry flag (an error).
struct DosCall {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
};

inline bool dos(DosCall& r)
{
    bool failed;
    asm volatile("int $0x21"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=@ccc"(failed)
                 :
                 : "memory");
    return failed;
}

inline uint16_t offset_of(const void* p)
{
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

// Function 3Fh: reads up to count bytes from a handle; 0 at the end or on an error.
uint16_t dos_read(uint16_t handle, void* destination, uint16_t count)
{
    DosCall r = {0x3F00, handle, count, offset_of(destination)};
    return dos(r) ? 0 : r.ax;
}

// Function 40h: writes count bytes to a handle.
void dos_write(uint16_t handle, const void* source, uint16_t count)
{
    DosCall r = {0x4000, handle, count, offset_of(source)};
    dos(r);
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
void put_number(int32_t value, uint32_t base, int width)
{
    char digits[12];
    uint16_t n = sizeof digits;
    bool negative = base == 10 && value < 0;
    uint32_t v = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        uint32_t d = v % base;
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

struct PictureFile {
    uint16_t handle;
    bool ended;         // end of file or a read error: every later read delivers 0
    uint8_t buffer[2048];
    uint16_t buffered;  // bytes in buffer
    uint16_t position;  // next unread byte in buffer
};

PictureFile file;

// ---- the command line ----

// The command tail at PSP offset 80h: a length byte, then up to 127
// characters ended by CR. Arguments are copied into text with a zero after
// each; an argument takes at least one character of the tail plus one blank
// or quote, so the tail's size bounds both arrays.
struct Arguments {
    char text[256];
    char* list[130];  // the program's name, the arguments, a null pointer
    int count;
};

Arguments arguments;

char program_name[] = "TAVIK";

}  // namespace

// Offset 80h of the segment, placed there by the linker script.
extern "C" const uint8_t psp_command_tail[128];

namespace {

// Runs of blanks and tabs separate arguments; a double quote starts or ends
// a quoted stretch, in which blanks and tabs are kept; the quotes themselves
// are dropped, so "" is an empty argument. No wildcard is expanded.
void split_command_tail()
{
    const uint8_t* tail = psp_command_tail;
    uint16_t length = tail[0];
    if (length > 127)
        length = 127;
    Arguments& a = arguments;
    a.count = 0;
    a.list[a.count++] = program_name;
    uint16_t w = 0;
    uint16_t i = 1;
    for (;;) {
        while (i <= length && (tail[i] == ' ' || tail[i] == '\t'))
            ++i;
        if (i > length || tail[i] == '\r')
            break;
        a.list[a.count++] = a.text + w;
        bool quoted = false;
        for (; i <= length && tail[i] != '\r'; ++i) {
            char c = static_cast<char>(tail[i]);
            if (c == '"')
                quoted = !quoted;
            else if (!quoted && (c == ' ' || c == '\t'))
                break;
            else
                a.text[w++] = c;
        }
        a.text[w++] = '\0';
    }
    a.list[a.count] = nullptr;
}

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
    if (dos(r))
        return -1;
    file.handle = r.ax;
    return 0;
}

uint16_t platform_read_file(void* destination, uint16_t count)
{
    uint8_t* to = static_cast<uint8_t*>(destination);
    uint16_t delivered = 0;
    while (delivered < count && !file.ended) {
        if (file.position == file.buffered) {
            file.position = 0;
            file.buffered = dos_read(file.handle, file.buffer, sizeof file.buffer);
            if (file.buffered == 0) {
                file.ended = true;
                break;
            }
        }
        while (delivered < count && file.position < file.buffered)
            to[delivered++] = file.buffer[file.position++];
    }
    return delivered;
}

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

const char* platform_shown_name(const char* name) { return name; }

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
            if (length + 1 < capacity)
                buffer[length++] = '\r';
            else
                fits = false;
        }
        carriage_return = c == '\r';
        if (carriage_return)
            continue;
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
    DosCall r = {0x0B00, 0, 0, 0};
    dos(r);
    if ((r.ax & 0xFF) == 0)
        return false;
    DosCall status = {0x4406, 0, 0, 0};
    if (dos(status))
        return true;
    return (status.ax & 0xFF) != 0;
}

void platform_exit(int status)
{
    flush_output();
    DosCall r = {static_cast<uint16_t>(0x4C00 | (status & 0xFF)), 0, 0, 0};
    dos(r);
    __builtin_unreachable();
}

uint64_t platform_text_to_binary64(const char* text)
{
    return decimal_to_binary64(text);
}

void port_out(uint16_t port, uint8_t value)
{
    asm volatile("outb %1, %0" : : "Nd"(port), "a"(value));
}

uint8_t video_read_byte(uint16_t offset)
{
    uint8_t value;
    asm volatile("movb %%fs:(%1), %0" : "=q"(value) : "r"(static_cast<uint32_t>(offset)));
    return value;
}

void video_write_byte(uint16_t offset, uint8_t value)
{
    asm volatile("movb %0, %%fs:(%1)" : : "q"(value), "r"(static_cast<uint32_t>(offset)));
}

void video_write_word(uint16_t offset, uint16_t value)
{
    asm volatile("movw %0, %%fs:(%1)" : : "r"(value), "r"(static_cast<uint32_t>(offset)));
}

void video_or_bytes(uint16_t offset, const uint8_t* bytes, uint16_t count)
{
    for (uint16_t i = 0; i < count; ++i) {
        uint32_t at = static_cast<uint16_t>(offset + i);
        asm volatile("orb %0, %%fs:(%1)" : : "q"(bytes[i]), "r"(at) : "memory");
    }
}

// Called by the start-up; the result is the exit status. A picture file that
// ends between blocks returns here: the run ends with status 0, as on Linux.
extern "C" int dos_main()
{
    split_command_tail();
    viewer_main(arguments.count, arguments.list);
    flush_output();
    return 0;
}
