// What the viewer's two compilers spell differently. The core is written in
// the subset both understand: g++ in C++17 (the Linux build, its tests and
// the 386 DOS build) and Open Watcom's wpp in C++98 with a 16-bit int (the
// 8086 DOS build). So: no member initializers (records get their start
// values from reset functions), no constexpr, and fixed-width types wherever
// a value needs more than 16 bits.
#ifndef TAVIK_PORTABLE_H
#define TAVIK_PORTABLE_H

// A function that never returns to its caller; written before the return type.
#if defined(__WATCOMC__)
#define TAVIK_NORETURN __declspec(aborts)
#else
#define TAVIK_NORETURN [[noreturn]]
#endif

#endif
