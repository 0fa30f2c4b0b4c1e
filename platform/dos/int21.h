// The DOS services under the viewer: the command tail split into arguments,
// the picture file, standard input and output and the exit status, all
// through INT 21h (int21.cpp). dos.cpp brings the one machine instruction
// they rest on, dos_call, together with the card's port and video-memory
// access and the start-up's entry.
#ifndef TAVIK_INT21_H
#define TAVIK_INT21_H

#include <stdint.h>

// The registers of one DOS call: AX, BX, CX and DX, passed in and read back.
struct DosCall {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
};

// INT 21h with DS = ES = the program's segment; true when DOS reports an
// error (the carry flag).
bool dos_call(DosCall& r);

// Copies count bytes from source to destination (the buffers do not overlap).
void copy_bytes(uint8_t* destination, const uint8_t* source, uint16_t count);

// Runs the viewer on the command tail at PSP offset 80h and returns the exit
// status of a run that returns (the file ended between blocks: 0, as on
// Linux); every other run ends inside, through platform_exit.
int run_command_tail(const uint8_t* command_tail);

#endif
