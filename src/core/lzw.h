// The LZW decoder: the LSB-first bit reader that cuts codes out of a
// sub-block, and the string table of the GIF variant of LZW that turns each
// code into its string of colour indices. The image reader hands in the
// minimum code size, then the sub-block bytes and one code at a time; out go
// the colour indices, one plot_and_advance call each (none in print mode).
#ifndef TAVIK_LZW_H
#define TAVIK_LZW_H

#include <stdint.h>

// Takes n bits (1 to 16) LSB-first from buffer, continuing where the last
// call stopped; a negative n restarts at the buffer's first byte and takes -n
// bits; 0 takes nothing. The first bit taken is bit 0 of the result.
uint16_t read_bits(const uint8_t* buffer, int16_t n);

// The per-image constants: clear code, end code, code width and growth limit
// from the minimum code size (0 to 11). The table and its counters stay as
// they are: only a clear code starts a fresh table.
void set_decoder_constants(uint8_t minimum_code_size);

// The width in bits at which the next code is to be read.
uint16_t code_width();

// Fills the table's roots afresh: suffix of entry i = i up to the end code,
// next code = end code + 1, width and growth limit back to their start.
void reset_string_table();

// Outputs the string of a code, first character to last, unless in print
// mode; returns its first character. Ends the run with the bad-code message
// when the prefix chain is longer than the table.
uint16_t emit_string(uint16_t code);

// Processes one code: 0 to go on, -1 at the end code. Ends the run with the
// bad-code message on a code the table cannot hold.
int16_t process_code(uint16_t code);

// Sets the bit reader and the string table back to their start values.
void reset_decoder();

#endif
