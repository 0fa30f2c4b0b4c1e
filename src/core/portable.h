// What the viewer's two compilers spell differently. The core is written in
// the subset both understand: g++ in C++17 (the Linux build and its tests)
// and Open Watcom's wpp in C++98 with a 16-bit int (the 8086 DOS build). So: no member initializers (records get their start
// values from reset functions), no constexpr, and fixed-width types wherever
// a value needs more than 16 bits.
#ifndef TAVIK_PORTABLE_H
#define TAVIK_PORTABLE_H

#include <stdint.h>

#if defined(__WATCOMC__)

// A function that never returns to its caller; written before the return type.
#define TAVIK_NORETURN __declspec(aborts)

// A function that g++ is to keep out of line, and a condition it is to
// lay the code out for as rarely true: the decoder's rare paths, kept from
// taking the registers and the straight line of its per-code loop. wpp
// lays its code out alone.
#define TAVIK_NOINLINE
#define TAVIK_RARELY(condition) (condition)

// Whether the machine's registers hold 32 bits, so that 32-bit values cost
// no more than 16-bit ones (g++), or 16 (wpp's
// 8086 code, where every 32-bit operation takes several instructions).
#define TAVIK_32_BIT_REGISTERS 0

// Copies n bytes, n a constant: g++ makes it one load and one store where
// they fit a register; wpp copies byte by byte.
#define TAVIK_COPY_CONSTANT(destination, source, n)          \
    do {                                                      \
        for (uint16_t tavik_k = 0; tavik_k < (n); ++tavik_k)  \
            (destination)[tavik_k] = (source)[tavik_k];       \
    } while (0)

// The 16-bit number whose low byte is at p and high byte after it. The 8086
// reads a word at any address, and wpp loads it in one instruction only when
// it is read as a word (byte by byte it goes through memory).
#define TAVIK_LOAD_WORD(p) (*reinterpret_cast<const uint16_t*>(p))

// Sets count bytes of a scan line from the grey levels of 8 x count pixels:
// bit 7 of each byte (its first pixel) down to bit 0 lit where the pixel's
// level exceeds its threshold. The thresholds are the row's 16, by x & 15;
// the first byte takes the eight from threshold[8 x odd_first] on, the next
// the other eight, and so on. On the 8088 (platform/dos/lit86.asm) the
// thresholds become the immediates of the loop's compares, a byte of
// instruction each and no operand to fetch.
#define TAVIK_HAS_LIT_BYTES 1
extern "C" void tavik_lit_bytes(uint8_t* line, const uint8_t* level, const uint8_t* threshold, uint16_t count,
                                uint16_t odd_first);
#pragma aux tavik_lit_bytes "*_" parm [di] [si] [bx] [cx] [dx] modify exact [ax cx dx si di es];

// A platform may draw a row that a one-way x map stretches with its own
// code: it defines TAVIK_HAS_LIT_STRETCH as 1 and provides
//   void tavik_prepare_stretch(int16_t* map, uint16_t count, uint8_t* line);
//   uint16_t tavik_lit_stretch(uint8_t* line, const uint8_t* level,
//                              const uint8_t* threshold, const int16_t* map,
//                              uint16_t first, uint16_t count);
// tavik_prepare_stretch is called once a display run, before its first row,
// with the x map, the count of image columns from 0 whose entries reach the
// page (1 to 1024) and the scan line that every row is drawn in; it may turn
// the map's 1024 entries into a form of its own, which from then on only
// tavik_lit_stretch reads. tavik_lit_stretch ORs into line, a scan line's 90
// bytes (all zero when it is called), the bit of screen column map[x] (bit
// 7 - map[x] % 8 of byte map[x] / 8, map as it was before it was prepared)
// for each image column x from first to first + count - 1 whose grey level
// level[x] exceeds its threshold threshold[x & 15]. Every such map[x] lies
// on the page (0 to 719), and they never run down (map[x] <= map[x + 1]);
// first + count is at most the count it was prepared with. It returns the
// first byte of the line that it may have set in its low 8 bits and the
// last in its high 8 bits (the bytes between included; bytes it has not set
// stay zero). Without it the 8086 draws every stretched row pixel by pixel.
// TAVIK.COM's is in platform/dos/lit86.asm.
#define TAVIK_HAS_LIT_STRETCH 1
extern "C" void tavik_prepare_stretch(int16_t* map, uint16_t count, uint8_t* line);
#pragma aux tavik_prepare_stretch "*_" parm [bx] [cx] [ax] modify exact [ax bx cx dx si es];
extern "C" uint16_t tavik_lit_stretch(uint8_t* line, const uint8_t* level, const uint8_t* threshold,
                                      const int16_t* map, uint16_t first, uint16_t count);
#pragma aux tavik_lit_stretch "*_" parm [di] [si] [bx] [dx] [ax] [cx] value [ax] modify exact [ax bx cx dx si es];

// Sets count bytes from p on to zero, a word at a time.
#define TAVIK_HAS_CLEAR_BYTES 1
void tavik_clear_bytes(void* p, uint16_t count);
#pragma aux tavik_clear_bytes = \
    "push ds" \
    "pop es" \
    "xor ax, ax" \
    "shr cx, 1" \
    "rep stosw" \
    "adc cx, cx" \
    "rep stosb" \
    parm [di] [cx] modify exact [ax cx di es];

// Copies count bytes (0 or more) from source to destination, which do not
// overlap, a byte at a time with one string instruction.
#define TAVIK_HAS_COPY_BYTES 1
void tavik_copy_bytes(uint8_t* destination, const uint8_t* source, uint16_t count);
#pragma aux tavik_copy_bytes = \
    "push ds" \
    "pop es" \
    "rep movsb" \
    parm [di] [si] [cx] modify exact [cx si di es];

#else

#define TAVIK_NORETURN [[noreturn]]
#define TAVIK_NOINLINE __attribute__((noinline))
#define TAVIK_RARELY(condition) __builtin_expect(!!(condition), 0)
#define TAVIK_32_BIT_REGISTERS 1
#define TAVIK_COPY_CONSTANT(destination, source, n) __builtin_memcpy((destination), (source), (n))
#define TAVIK_LOAD_WORD(p) static_cast<uint16_t>((p)[0] | ((p)[1] << 8))
#define TAVIK_HAS_LIT_BYTES 0
#define TAVIK_HAS_LIT_STRETCH 0
#define TAVIK_HAS_CLEAR_BYTES 0
#define TAVIK_HAS_COPY_BYTES 0

#endif

#endif
