// The machine under TAVIK386.COM, the DOS build for a 386 or later made with
// the host's g++ (-m16): INT 21h for int21.cpp, OUT to the card's ports and
// its video memory at segment B000h (held in FS by startup386.S). The code
// is 32-bit code run in real mode in the one 64 KiB segment of a .COM
// program: pointers are offsets in that segment, and int is 32 bits wide.
#include <stdint.h>

#include "int21.h"
#include "platform.h"

bool dos_call(DosCall& r)
{
    bool failed;
    asm volatile("int $0x21"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=@ccc"(failed)
                 :
                 : "memory");
    return failed;
}

void platform_port_out(uint16_t port, uint8_t value)
{
    asm volatile("outb %1, %0" : : "Nd"(port), "a"(value));
}

void platform_video_fill_words(uint16_t offset, uint16_t value, uint16_t count)
{
    // STOSW stores through ES, which holds the card's segment meanwhile.
    uint32_t d = offset, n = count;
    asm volatile("pushw %%es\n\t"
                 "pushw %%fs\n\t"
                 "popw %%es\n\t"
                 "rep stosw\n\t"
                 "popw %%es"
                 : "+D"(d), "+c"(n)
                 : "a"(value)
                 : "memory");
}

void copy_bytes(uint8_t* destination, const uint8_t* source, uint16_t count)
{
    uint32_t d = reinterpret_cast<uintptr_t>(destination), s = reinterpret_cast<uintptr_t>(source), n = count;
    asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
}

void platform_video_or_bytes(uint16_t offset, const uint8_t* bytes, uint16_t count)
{
    // A word at a time, and the odd byte first.
    uint32_t d = offset, s = reinterpret_cast<uintptr_t>(bytes), n = count;
    asm volatile(
        "shrl $1, %%ecx\n\t"
        "jnc 1f\n\t"
        "lodsb\n\t"
        "orb %%al, %%fs:(%%edi)\n\t"
        "incl %%edi\n"
        "1:\n\t"
        "jecxz 3f\n"
        "2:\n\t"
        "lodsw\n\t"
        "orw %%ax, %%fs:(%%edi)\n\t"
        "addl $2, %%edi\n\t"
        "decl %%ecx\n\t"
        "jnz 2b\n"
        "3:"
        : "+D"(d), "+S"(s), "+c"(n)
        :
        : "eax", "memory", "cc");
}

// Offset 80h of the segment, placed there by the linker script.
extern "C" const uint8_t psp_command_tail[128];

// Called by startup386.S; the result is the exit status.
extern "C" int dos_main()
{
    return run_command_tail(psp_command_tail);
}
