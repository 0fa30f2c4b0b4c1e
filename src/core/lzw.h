// The LZW decoder: cuts an image's data bytes, gathered over its sub-blocks,
// into codes (LSB first, 3 to 12 bits wide), keeps the string table of the
// GIF variant of LZW and, unless in print mode, writes each code's string
// into the image row, advancing the cursor by its length and completing the
// row whenever the cursor reaches its end. The image reader hands in the
// minimum code size and then the data, a stretch of whole sub-blocks at a
// time; out go the strings, as grey levels, and the bad-code abort.
//
// Every image's code stream starts as after a clear code: a fresh table,
// whose first code must be a root. The table entry of a code keeps its
// string's length and first character (all that print mode needs, and all
// that a string off the page needs) and, for writing the string out, its
// last block of up to string_block characters with the entry whose string
// is everything before that block: the string is written block by block
// from its end, string_block characters at a time. The string of a root is
// its colour index's grey level (0 for indices of 256 and more, which have
// none and are never lit).
#ifndef TAVIK_LZW_H
#define TAVIK_LZW_H

#include <stdint.h>

#include "common.h"
#include "portable.h"

const uint16_t string_table_size = 4096;

struct StringTable {
    uint16_t prefix[string_table_size];        // the entry whose string is this one's without its last block
    uint16_t length_minus_one[string_table_size];  // 0 to 4095
    uint8_t first[string_table_size];          // the string's first character
    // The string's characters from string_block x (length_minus_one /
    // string_block) on: its last block.
    uint8_t block[string_table_size][string_block];
    uint8_t minimum_code_size;  // 0 to 11
    uint16_t clear_code;        // 2 to the power minimum code size
    uint16_t end_code;          // clear code + 1
    uint16_t code_width;        // minimum code size + 1 up to 12
    uint16_t growth_limit;      // 2^code width - 1: adding this entry widens the codes
    uint16_t next_code;         // the entry the next addition fills: up to 4096 (full)
    uint16_t previous_code;     // the code processed last, other than clear and end
    uint16_t first_code;        // 1 until the first code of a fresh table
    uint16_t ended;             // 1 once the end code has been met in this image
    // A string spelled out whole, for one that the page shows only in part
    // or that runs over the end of a row.
    uint8_t spelled[string_table_size + string_block];
};

// Where the next code begins in the data handed in: the bit of the first
// byte not yet used up.
struct BitReader {
    uint16_t bit;  // 0 to 7
};

extern StringTable string_table;
extern BitReader bit_reader;

// Sets the decoder up for a new image whose data begins with the minimum
// code size given (0 to 11): a fresh table with its roots, codes one bit
// wider, the bit reader at the start of the data.
void start_image_codes(uint8_t minimum_code_size);

// Decodes the codes that count bytes of image data hold, from bit
// bit_reader.bit of the first byte on, up to the end code; the code whose
// bits run past the last byte is left for the next call. Returns how many
// of the bytes are used up; bit_reader.bit then gives the bit of the next
// byte where the next code begins. Three bytes after the last may be read
// (none of their bits is taken). Ends the run with the bad-code message on
// a code the table does not hold, after the row so far has gone to the card.
uint16_t decode_codes(const uint8_t* data, uint16_t count);

// Sets the bit reader and the string table's counters back to their start values.
void reset_decoder();

#endif
