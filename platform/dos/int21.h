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

// Function 0Bh: FFh when standard input has a character ready, else 0 (a
// call at every row end, made without a DosCall).
uint8_t dos_input_status();

// Copies count bytes from source to destination (the buffers do not overlap).
void copy_bytes(uint8_t* destination, const uint8_t* source, uint16_t count);

// The picture file's read buffer, for a reader that takes the file's bytes
// where they lie (TAVIK.COM's image data): its unread bytes run from
// file_unread() to file_unread_end(), and three bytes after them may be
// read (their values are no file's); file_take(p) marks the bytes before p
// read; file_more() moves the unread bytes to the buffer's start and reads
// as many more whole sectors of the file after them as fit, and is false
// when none arrived (the file has ended).
// file_ended() says whether a read has found the file's end.
uint8_t* file_unread();
uint8_t* file_unread_end();
void file_take(const uint8_t* p);
bool file_more();
bool file_ended();

// Runs the viewer on the command tail at PSP offset 80h and returns the exit
// status of a run that returns (the file ended between blocks: 0, as on
// Linux; the usage printed for /?: 0); every other run ends inside, through
// platform_exit.
int run_command_tail(const uint8_t* command_tail);

#endif
