// The machine under TAVIK.COM, the DOS build for any PC from the 8088 on,
// made with Open Watcom (wpp -0 -ms): INT 21h for int21.cpp, OUT to the
// card's ports (IN from its display status is platform.h's own), and its
// video memory at segment B000h through far pointers.
// The program is a tiny-model .COM: code, data and stack share one 64 KiB
// segment (CS = DS = SS), pointers are near offsets in it, and int is 16
// bits wide. What C++ cannot say (INT, OUT, the loop that ORs a stretch of
// bytes into the card, and the block copy) is written as inline sequences of
// the compiler's #pragma aux, with the registers they take and change.
//
// Ctrl-C and Ctrl-Break: DOS notices them inside its console functions and
// the keyboard test, and calls INT 23h. The program's handler (break_handler
// in startup.asm, installed before the viewer starts) puts the card back into
// text mode when the viewer left it in graphics mode, and ends the program
// with exit status 130, as the Linux build ends on Ctrl-C; DOS restores the
// vector when the program ends.
#include <stdint.h>

#include "hercules.h"
#include "int21.h"
#include "platform.h"

namespace {

// INT 21h on the four registers of a DosCall (SI points at it); AL is FFh
// when the carry flag reports an error, else 0.
uint8_t int21(DosCall* r);
#pragma aux int21 = \
    "push si" \
    "mov ax, [si]" \
    "mov bx, [si+2]" \
    "mov cx, [si+4]" \
    "mov dx, [si+6]" \
    "int 21h" \
    "pop si" \
    "mov [si], ax" \
    "mov [si+2], bx" \
    "mov [si+4], cx" \
    "mov [si+6], dx" \
    "sbb al, al" \
    parm [si] value [al] modify [ax bx cx dx];

// INT 21h function 0Bh: AL is FFh when standard input has a character.
uint8_t input_status();
#pragma aux input_status = \
    "mov ah, 0Bh" \
    "int 21h" \
    value [al] modify [ax];

void out_byte(uint16_t port, uint8_t value);
#pragma aux out_byte = "out dx, al" parm [dx] [al] modify exact [];

// count bytes from DS:SI ORed into B000h:DI on, a word at a time (four to
// a loop) and the odd byte first.
void or_into_video(uint16_t offset, const uint8_t* bytes, uint16_t count);
#pragma aux or_into_video = \
    "mov ax, 0B000h" \
    "mov es, ax" \
    "shr cx, 1" \
    "jnc words" \
    "lodsb" \
    "or al, es:[di]" \
    "stosb" \
    "words: mov dx, cx" \
    "shr cx, 1" \
    "shr cx, 1" \
    "jz rest" \
    "four: lodsw" "or ax, es:[di]" "stosw" \
    "lodsw" "or ax, es:[di]" "stosw" \
    "lodsw" "or ax, es:[di]" "stosw" \
    "lodsw" "or ax, es:[di]" "stosw" \
    "loop four" \
    "rest: and dx, 3" \
    "jz done" \
    "mov cx, dx" \
    "one: lodsw" "or ax, es:[di]" "stosw" \
    "loop one" \
    "done:" \
    parm [di] [si] [cx] modify exact [ax cx dx si di es];

// count words of value into B000h:DI on.
void fill_video(uint16_t offset, uint16_t value, uint16_t count);
#pragma aux fill_video = \
    "mov bx, 0B000h" \
    "mov es, bx" \
    "rep stosw" \
    parm [di] [ax] [cx] modify exact [bx cx di es];

// count bytes from DS:SI to B000h:DI on, a word at a time and the odd byte
// last.
void copy_into_video(uint16_t offset, const uint8_t* bytes, uint16_t count);
#pragma aux copy_into_video = \
    "mov ax, 0B000h" \
    "mov es, ax" \
    "shr cx, 1" \
    "rep movsw" \
    "adc cx, cx" \
    "rep movsb" \
    parm [di] [si] [cx] modify exact [ax cx si di es];

// count bytes from DS:SI to DS:DI, a word at a time and the odd byte last.
void copy_with_movsw(uint8_t* destination, const uint8_t* source, uint16_t count);
#pragma aux copy_with_movsw = \
    "push ds" \
    "pop es" \
    "shr cx, 1" \
    "rep movsw" \
    "adc cx, cx" \
    "rep movsb" \
    parm [di] [si] [cx] modify exact [cx si di es];

// The last value written to the card's mode control port: whether the card
// shows graphics.
uint8_t card_mode;

// Where graphics page 0 is known to be dark, since the program filled it
// with zeros: in each of its four banks of 2000h bytes, every byte from
// dark_from[bank] on. Bytes lit there are copied in, not ORed in: the card's
// memory is not read back (a picture drawn from the top down lights each
// line of a bank after the ones before it). Bytes ORed in across it move
// it on too: images side by side draw a line again, further to the right.
const uint16_t bank_size = 0x2000;
uint16_t dark_from[4];

}  // namespace

extern "C" void break_handler();

void copy_bytes(uint8_t* destination, const uint8_t* source, uint16_t count)
{
    copy_with_movsw(destination, source, count);
}

uint8_t dos_input_status()
{
    return input_status();
}

bool dos_call(DosCall& r)
{
    return int21(&r) != 0;
}

void platform_port_out(uint16_t port, uint8_t value)
{
    if (port == mode_control_port)
        card_mode = value;
    out_byte(port, value);
}

void platform_video_fill_words(uint16_t offset, uint16_t value, uint16_t count)
{
    fill_video(offset, value, count);
    uint16_t dark = offset == 0 && value == 0 && count >= 4 * bank_size / 2 ? 0 : bank_size;
    for (uint16_t bank = 0; bank < 4; ++bank)
        dark_from[bank] = dark;
}

void platform_video_or_bytes(uint16_t offset, const uint8_t* bytes, uint16_t count)
{
    if (offset < 4 * bank_size) {
        uint16_t& dark = dark_from[offset >> 13];
        uint16_t in_bank = static_cast<uint16_t>(offset & (bank_size - 1));
        uint16_t end = static_cast<uint16_t>(in_bank + count);
        uint16_t was = dark;
        if (end > was)
            dark = end;
        if (in_bank >= was && end <= bank_size) {
            copy_into_video(offset, bytes, count);
            return;
        }
    }
    or_into_video(offset, bytes, count);
}

// Called by startup.asm's INT 23h handler on Ctrl-C or Ctrl-Break; never
// returns.
extern "C" void dos_break()
{
    if (card_mode & mode_graphics)
        leave_graphics_mode();
    platform_exit(130);
}

// Called by startup.asm; the result is the exit status.
extern "C" int dos_main()
{
    // Function 25h: the INT 23h vector to break_handler.
    DosCall r = {0x2523, 0, 0, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&break_handler))};
    dos_call(r);
    return run_command_tail(reinterpret_cast<const uint8_t*>(0x80));
}
