// The web page's platform under the viewer, compiled with the core for
// wasm32 without any library: the page's JavaScript (tavik.js) hands in the
// argument list, the picture's bytes and standard input through the imports
// below, and takes out standard output, standard error, the card's screen
// while it draws and, at the end, the screenshot. Standard error has what
// the Linux program says there about the host options and the picture file,
// where a command line makes no sense in the page's words. The card is the
// Linux build's emulation (hercules_card.cpp). One instance of the module serves
// one run: the run ends by the exit import throwing, which unwinds the
// module's frames but leaves its stack pointer as it was.
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "common.h"
#include "driver.h"
#include "file_buffer.h"
#include "fit.h"
#include "hercules_card.h"
#include "picture_notes.h"
#include "platform.h"
#include "typed_line.h"

// Placement new, which the library's <new> would declare.
inline void* operator new(size_t, void* place) noexcept
{
    return place;
}

#define TAVIK_IMPORT(name) __attribute__((import_module("tavik"), import_name(#name)))
#define TAVIK_EXPORT(name) __attribute__((export_name(#name)))

// What the page provides.
extern "C" {
// The picture: 0 when name is the run's picture, -1 when it names no file
// the page holds, -2 when it is the picture but the page could not read it;
// then up to capacity of its next bytes, the count delivered (0 at its end).
// The header import gives the first bytes of the named picture without
// opening it.
TAVIK_IMPORT(open_file) int js_open_file(const char* name);
TAVIK_IMPORT(read_file) uint32_t js_read_file(uint8_t* destination, uint32_t capacity);
TAVIK_IMPORT(file_header) uint32_t js_file_header(const char* name, uint8_t* destination, uint32_t count);
// Standard output and standard error.
TAVIK_IMPORT(write_output) void js_write_output(const char* text, uint32_t count);
TAVIK_IMPORT(write_error) void js_write_error(const char* text, uint32_t count);
// Standard input: the next byte, waited for (-1 at its end), for the line of
// the file name or (at_terminator 1) the wait at the terminator; whether a
// byte waits now (at an image row end): 1 yes, 0 no, 2 not known until the
// page has had its turn (repainted the screen and let keys in), which the
// pause import gives it. Only read_input and pause may suspend the module:
// a call that may suspend costs far more than one that cannot.
TAVIK_IMPORT(read_input) int js_read_input(int at_terminator);
TAVIK_IMPORT(input_waiting) int js_input_waiting();
TAVIK_IMPORT(pause) void js_pause();
// The end of the run with its exit status: does not return.
TAVIK_IMPORT(exit) void js_exit(int status);
}

namespace {

const int page_columns = 720;
const int page_lines = 348;
const int page_row_bytes = page_columns / 8;

// A 32-bit pixel of the canvas, as its bytes lie in memory: red, green,
// blue, alpha.
const uint32_t lit_pixel = 0xFFFFFFFFu;
const uint32_t dark_pixel = 0xFF000000u;

struct WebState {
    FileBuffer file;                  // the picture's bytes read ahead
    bool graphics_shown;              // the card has displayed graphics with the video on
    bool have_screenshot;
    uint8_t screenshot[page_columns * page_lines];  // 1 where a pixel was lit
    uint32_t canvas[page_columns * page_lines];     // the screen as the page paints it
    char arguments[32768];            // the argument list, each zero-terminated
    char* argv[1024];
    FitSwitches fit;
    int opened;                       // the viewer's open: 1 done, else what open_file said (0: not tried)
    char text[512];                   // printed text on its way to the page
};

// Initialised as constant data: a constructor run when the module starts
// would be run again by wasm-ld before every call of an export.
WebState web = {};

// The card, in zeroed memory of its own, made when the run starts: its
// registers start as the PC's start-up left them, a default of its type that
// would make every byte of a record holding it (video memory, canvas and
// all) constant data of the module.
alignas(card::HerculesCard) uint8_t card_memory[sizeof(card::HerculesCard)];

card::HerculesCard& the_card()
{
    return *reinterpret_cast<card::HerculesCard*>(card_memory);
}

// ---- formatted printing ----

// Standard output as it is printed, passed to the page a buffer at a time.
struct TextSink {
    char* at;
    char* end;
};

void flush_text(TextSink& s)
{
    uint32_t n = static_cast<uint32_t>(s.at - web.text);
    if (n > 0)
        js_write_output(web.text, n);
    s.at = web.text;
}

void put_char(TextSink& s, char c)
{
    if (s.at == s.end)
        flush_text(s);
    *s.at++ = c;
}

void put_field(TextSink& s, const char* text, int length, int width)
{
    for (int i = length; i < width; ++i)
        put_char(s, ' ');
    for (int i = 0; i < length; ++i)
        put_char(s, text[i]);
}

// %s, %d and %x with an optional field width, and %%: the conversions the
// viewer uses, as the C library prints them.
void format_text(TextSink& s, const char* format, va_list args)
{
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            put_char(s, *p);
            continue;
        }
        ++p;
        int width = 0;
        while (*p >= '0' && *p <= '9')
            width = width * 10 + (*p++ - '0');
        if (*p == 's') {
            const char* text = va_arg(args, const char*);
            int length = 0;
            while (text[length] != '\0')
                ++length;
            put_field(s, text, length, width);
        } else if (*p == 'd' || *p == 'x') {
            int32_t value = va_arg(args, int32_t);
            char digits[12];
            int n = sizeof digits;
            uint32_t base = *p == 'd' ? 10 : 16;
            bool negative = base == 10 && value < 0;
            uint32_t v = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
            do {
                uint32_t d = v % base;
                digits[--n] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
                v /= base;
            } while (v != 0);
            if (negative)
                digits[--n] = '-';
            put_field(s, digits + n, static_cast<int>(sizeof digits) - n, width);
        } else if (*p == '%') {
            put_char(s, '%');
        } else {
            break;
        }
    }
}

bool same_text(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

void write_error(const char* text)
{
    uint32_t n = 0;
    while (text[n] != '\0')
        ++n;
    js_write_error(text, n);
}

// A line of the host's own on standard error.
void say(const char* text)
{
    write_error("tavik: ");
    write_error(text);
    write_error("\n");
}

// ---- the card's screen ----

bool graphics_displayed()
{
    return card::in_graphics_mode(the_card()) && card::video_on(the_card());
}

// Copies the displayed picture into the screenshot, or into the canvas as
// pixels; the page's 720 x 348, whatever the card's registers say, with what
// lies outside their picture dark.
void scan_out(bool to_canvas)
{
    card::Geometry g = card::graphics_geometry(the_card());
    int columns = g.columns < page_columns ? g.columns : page_columns;
    int row_bytes = (columns + 7) / 8;
    for (int y = 0; y < page_lines; ++y) {
        uint8_t line[page_row_bytes] = {0};
        if (y < g.lines) {
            card::copy_displayed_line(the_card(), y, line, row_bytes);
            if (columns % 8 != 0)
                line[row_bytes - 1] &= static_cast<uint8_t>(0xFF00 >> (columns % 8));
        }
        uint32_t* pixels = web.canvas + y * page_columns;
        uint8_t* shot = web.screenshot + y * page_columns;
        for (int b = 0; b < page_row_bytes; ++b) {
            for (int k = 0; k < 8; ++k) {
                bool lit = (line[b] << k & 0x80) != 0;
                if (to_canvas)
                    pixels[8 * b + k] = lit ? lit_pixel : dark_pixel;
                else
                    shot[8 * b + k] = lit ? 1 : 0;
            }
        }
    }
}

// Keeps the picture the card displays for the screenshot, as the Linux
// build's --screenshot keeps it.
void capture_screenshot()
{
    scan_out(false);
    web.have_screenshot = true;
}

void write_error_piece(void* line_begun, const char* text, uint32_t length)
{
    bool& begun = *static_cast<bool*>(line_begun);
    if (!begun)
        write_error("tavik: ");
    begun = true;
    js_write_error(text, length);
}

// What the viewer's message leaves unsaid about the picture file, as the
// Linux program says it, in the page's words.
void note_picture_file()
{
    uint8_t head[note_head_size];
    PictureFacts facts = {};
    facts.name = options.file_name;
    facts.name_too_long = options.file_name_too_long != 0;
    if (web.opened == -1)
        facts.open_failure = "No such file or directory";
    else if (web.opened == -2)
        facts.open_failure = "the page could not read it: it was moved, deleted or changed after it was chosen";
    facts.opened = web.opened == 1;
    facts.head = head;
    facts.head_size = facts.opened ? js_file_header(options.file_name, head, note_head_size) : 0;
    facts.gif89a = options.gif89a != 0;
    facts.gif89a_way = "ticking GIF89a reads it";
    bool begun = false;
    if (picture_note(facts, write_error_piece, &begun))
        write_error("\n");
}

// The end of a run: the picture still displayed is the screenshot; then
// the note on the picture file.
void end_run()
{
    if (card::in_graphics_mode(the_card()) && web.graphics_shown)
        capture_screenshot();
    note_picture_file();
}

// The host options the page knows, taken out of the argument list wherever
// they stand: --fit puts its switches in front of the viewer's arguments,
// --gif89a lets the viewer read GIF89a. Returns the viewer's argument
// count, or -1 once a message has said what is wrong (exit status 2).
int take_host_options(int argc, char** argv, bool& gif89a)
{
    bool fit = false;
    int n = 1;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] == '-' && a[1] == '-') {
            if (same_text(a, "--fit")) {
                fit = true;
                continue;
            }
            if (same_text(a, "--gif89a")) {
                gif89a = true;
                continue;
            }
            write_error("tavik: unknown option ");
            write_error(a);
            write_error("\n");
            return -1;
        }
        argv[n++] = argv[i];
    }
    argv[n] = 0;
    return fit ? add_fit_switches(n, argv, js_file_header, say, web.fit) : n;
}

// The next byte of standard input at the prompt for a name.
int next_input_byte()
{
    return js_read_input(0);
}

}  // namespace

// ---- what the page calls ----

// Where the page writes the argument list before tavik_main: each argument
// followed by a zero byte, the program's name first.
extern "C" TAVIK_EXPORT(tavik_arguments) char* tavik_arguments()
{
    return web.arguments;
}

extern "C" TAVIK_EXPORT(tavik_arguments_size) uint32_t tavik_arguments_size()
{
    return sizeof web.arguments;
}

// Runs the viewer on the argc arguments written; returns the exit status
// when the file ends between blocks (every other end goes through the exit
// import).
extern "C" TAVIK_EXPORT(tavik_main) int tavik_main(int argc)
{
    new (card_memory) card::HerculesCard;
    const int most = static_cast<int>(sizeof web.argv / sizeof web.argv[0]) - 3;
    char* p = web.arguments;
    if (argc > most)
        argc = most;
    for (int i = 0; i < argc; ++i) {
        web.argv[i] = p;
        while (*p != '\0')
            ++p;
        ++p;
    }
    web.argv[argc] = 0;
    bool gif89a = false;
    int n = take_host_options(argc, web.argv, gif89a);
    if (n < 0) {
        js_exit(2);
        return 2;
    }
    viewer_main(n, web.argv, gif89a ? 1 : 0);
    end_run();
    return 0;
}

// The card's screen as it is now, 720 x 348 pixels of 4 bytes (red, green,
// blue, alpha) for the canvas; null while no graphics are displayed.
extern "C" TAVIK_EXPORT(tavik_canvas) uint32_t* tavik_canvas()
{
    if (!graphics_displayed())
        return 0;
    scan_out(true);
    return web.canvas;
}

// The screenshot of the run's end, 720 x 348 bytes, 1 where the card
// displayed a lit pixel; null when no picture was shown.
extern "C" TAVIK_EXPORT(tavik_screenshot) uint8_t* tavik_screenshot()
{
    return web.have_screenshot ? web.screenshot : 0;
}

// The factor the run drew with along an axis (0 x, 1 y), or NaN when the
// axis was not scaled (no switch reads as NaN).
extern "C" TAVIK_EXPORT(tavik_factor) float tavik_factor(int axis)
{
    uint16_t scaled = axis == 0 ? options.x_scaling : options.y_scaling;
    uint32_t bits = axis == 0 ? options.x_factor : options.y_factor;
    float factor;
    __builtin_memcpy(&factor, &bits, sizeof factor);
    return scaled ? factor : __builtin_nanf("");
}

// The extension blocks --gif89a skipped, by label: 256 counts.
extern "C" TAVIK_EXPORT(tavik_extensions_skipped) const uint16_t* tavik_extensions_skipped()
{
    return skipped_extensions.count;
}

// ---- the platform functions of the viewer ----

int platform_open_file(const char* name)
{
    web.opened = name[0] == '\0' ? -1 : js_open_file(name);
    if (web.opened != 0)
        return -1;
    web.opened = 1;
    return 0;
}

uint16_t platform_read_file(void* destination, uint16_t count)
{
    return read_file_buffered(web.file, js_read_file, destination, count);
}

void platform_print(const char* format, ...)
{
    TextSink s = {web.text, web.text + sizeof web.text};
    va_list args;
    va_start(args, format);
    format_text(s, format, args);
    va_end(args);
    flush_text(s);
}

const char* platform_shown_name(const char* name)
{
    return name;  // the page shows text as text: nothing acts on it
}

int platform_read_line(char* buffer, uint16_t capacity)
{
    return read_typed_line(next_input_byte, buffer, capacity);
}

int platform_read_char()
{
    return js_read_input(1);
}

bool key_waiting()
{
    int waiting = js_input_waiting();
    if (waiting == 2) {
        js_pause();
        waiting = js_input_waiting();
    }
    return waiting == 1;
}

void platform_exit(int status)
{
    end_run();
    js_exit(status);
    __builtin_unreachable();
}

void platform_port_out(uint16_t port, uint8_t value)
{
    // The write that clears the graphics bit ends the picture: keep it as
    // the card displayed it, before the page is cleared.
    if (port == mode_control_port && card::in_graphics_mode(the_card()) && web.graphics_shown &&
        !(value & mode_graphics))
        capture_screenshot();
    card::write_port(the_card(), port, value);
    if (graphics_displayed())
        web.graphics_shown = true;
}

uint8_t platform_port_in(uint16_t port)
{
    return card::read_port(the_card(), port);
}

void platform_video_fill_words(uint16_t offset, uint16_t value, uint16_t count)
{
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t at = static_cast<uint16_t>(offset + 2 * i);
        the_card().memory[at] = static_cast<uint8_t>(value);
        the_card().memory[static_cast<uint16_t>(at + 1)] = static_cast<uint8_t>(value >> 8);
    }
}

void platform_video_or_bytes(uint16_t offset, const uint8_t* bytes, uint16_t count)
{
    for (uint16_t i = 0; i < count; ++i)
        the_card().memory[static_cast<uint16_t>(offset + i)] |= bytes[i];
}
