// The line typed at the prompt for a picture's name, on the Linux program and
// the web page, which both read their input a byte at a time: the bytes up to
// a line feed or the input's end go into a buffer and end with a zero byte.
// Freestanding, like the core: the web page's build has no library.
#ifndef TAVIK_TYPED_LINE_H
#define TAVIK_TYPED_LINE_H

#include <stdint.h>

// Reads a line from next_byte (a byte, or a negative number at the input's
// end) into buffer, which holds capacity bytes with the zero. Returns the
// line's length, or -1 when it does not fit or holds a zero byte (no file
// name holds one); the rest of such a line is read and dropped.
int read_typed_line(int (*next_byte)(), char* buffer, uint16_t capacity);

#endif
