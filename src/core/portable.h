// What the viewer's two compilers spell differently. The core is written in
// the subset both understand: g++ in C++17 (the Linux build, its tests and
// the 386 DOS build) and Open Watcom's wpp in C++98 with a 16-bit int (the
// 8086 DOS build). So: no member initializers (records get their start
// values from reset functions), no constexpr, and fixed-width types wherever
// a value needs more than 16 bits.
#ifndef TAVIK_PORTABLE_H
#define TAVIK_PORTABLE_H

#include <stdint.h>

#if defined(__WATCOMC__)

// A function that never returns to its caller; written before the return type.
#define TAVIK_NORETURN __declspec(aborts)

// Whether the machine's registers hold 32 bits, so that 32-bit values cost
// no more than 16-bit ones (g++, also in the 386 DOS build), or 16 (wpp's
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

#else

#define TAVIK_NORETURN [[noreturn]]
#define TAVIK_32_BIT_REGISTERS 1
#define TAVIK_COPY_CONSTANT(destination, source, n) __builtin_memcpy((destination), (source), (n))
#define TAVIK_LOAD_WORD(p) static_cast<uint16_t>((p)[0] | ((p)[1] << 8))

#endif

#endif
