// The machine underneath the viewer. Everything the core needs from the
// computer it runs on passes through the functions declared here: the picture
// file, the console (formatted printing, a line, a character, the keyboard
// test), the end of the process, and the Hercules card's ports and video
// memory. Each platform (platform/host for Linux with an
// emulated card, platform/dos for the real machine) provides all of them;
// the core itself never calls an operating system.
#ifndef TAVIK_PLATFORM_H
#define TAVIK_PLATFORM_H

#include <stdint.h>

#include "portable.h"

// Longest file name the platform accepts, in characters (the buffer holds one
// more for the terminating zero). A longer name is refused, never cut.
#ifndef TAVIK_FILE_NAME_MAX
#define TAVIK_FILE_NAME_MAX 4095
#endif

// The picture file: opened read-only in binary mode. Returns 0 on success,
// nonzero when the file cannot be opened.
int platform_open_file(const char* name);

// Reads up to count of the file's next bytes into destination and returns how
// many arrived. Fewer than count only at the end of the file or on a read
// error, after which every later read delivers 0. Bytes of the destination
// beyond the count are left as they were.
uint16_t platform_read_file(void* destination, uint16_t count);

// Formatted printing to standard output: %s, %d, %3d, %2x and literal text
// (\n, \t) are the conversions the viewer uses. Every number is passed as an
// int32_t, whatever the width of int.
void platform_print(const char* format, ...);

// The file name as it is to be shown in the printed parameters: the name
// itself, or a copy with characters that would act on the console replaced.
const char* platform_shown_name(const char* name);

// Reads one line of standard input into buffer (capacity bytes, including the
// terminating zero) without its line end. Returns the length, 0 also when
// input ends before any character, or -1 when the line does not fit or holds
// a zero byte (the rest of that line is consumed all the same).
int platform_read_line(char* buffer, uint16_t capacity);

// Reads one character of standard input; -1 at the end of input.
int platform_read_char();

// True when a keystroke (an unread byte of standard input) can be had now;
// never waits, and leaves the keystroke unread.
bool key_waiting();

// Ends the process with the exit status; standard output is flushed first.
TAVIK_NORETURN void platform_exit(int status);

// Hercules Graphics Card access: one byte out to an I/O port, one byte in
// from one (the display status), and video memory at segment B000h (offsets
// 0000h to FFFFh): count 16-bit words from offset on set to value, each low
// byte first (a page cleared); count bytes from offset on ORed with those
// given (lit pixels added to a stretch of a line).
void platform_port_out(uint16_t port, uint8_t value);
uint8_t platform_port_in(uint16_t port);
#if defined(__WATCOMC__)
// On the 8086 the read is the one IN instruction, written where it is
// called: a call and its return would cost the 8088 more than the read.
#pragma aux platform_port_in = "in al, dx" parm [dx] value [al] modify exact [al];
#endif
void platform_video_fill_words(uint16_t offset, uint16_t value, uint16_t count);
void platform_video_or_bytes(uint16_t offset, const uint8_t* bytes, uint16_t count);

#endif
