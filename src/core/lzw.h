// The LZW decoder: the LSB-first bit reader that cuts codes out of a
// sub-block, and the string table of the GIF variant of LZW that turns each
// code into its string of colour indices. The image reader hands in the
// minimum code size, then the sub-block bytes and one code at a time; out go
// the colour indices, one plot_and_advance call each (none in print mode).
//
// read_bits and the common case of process_code run once per code, so they
// are defined here, inline, with the records they work on; the rare cases
// (clear code, end code, the code after a clear code, a code that names the
// entry it defines, a bad code, a table whose strings must be walked in
// print mode) are handled in full in lzw.cpp.
#ifndef TAVIK_LZW_H
#define TAVIK_LZW_H

#include <stdint.h>

#include "common.h"
#include "render.h"

const uint16_t string_table_size = 4096;

// Where the bit reader stands in the sub-block buffer. The bits loaded from
// the buffer and not yet taken wait in a 32-bit window, the next one at bit
// 0, so a code of any width comes out of the window in one step.
struct BitReader {
    uint16_t byte_position;  // the next byte to load; wraps at 256
    uint32_t window;         // loaded, untaken bits
    uint16_t held;           // how many: 0 to 31
};

// The string table of the GIF variant of LZW. A code below the clear code
// stands for the one character suffix[code]; any other code for the string of
// its prefix followed by its suffix.
//
// Besides the pairs, each entry keeps a shortcut: in print mode the first
// character of its string, so that print mode, which needs only that, does
// not walk the chain; in display mode the length of its string, so that a
// string can be plotted while its chain is walked, last character first. A
// shortcut can stand in for the walk only while the table is one built since
// a clear code under the clear code in force ("settled"): then every entry's
// prefix lies below the entry, every chain ends at a root that is its own
// character, and none is longer than the table. An image whose minimum code
// size differs from the table's, without a clear code, gives old entries a
// new meaning (other roots, chains that may run in a circle); until the next
// clear code every string is then walked as it stands.
struct StringTable {
    uint16_t prefix[string_table_size];
    uint16_t suffix[string_table_size];
    uint16_t shortcut[string_table_size];  // first character or length, while settled
    uint8_t minimum_code_size;
    uint16_t clear_code;     // 2 to the power minimum code size
    uint16_t end_code;       // clear code + 1
    uint16_t code_width;     // minimum code size + 1 up to 12
    uint16_t growth_limit;   // 2^code width - 1: adding this entry widens the codes
    int16_t next_code;       // the entry the next addition fills: up to 4096 (full)
    uint16_t previous_code;  // the code processed last, other than clear and end
    uint16_t first_code;     // 1 after a clear code, until the code that follows it
    uint16_t settled;        // 1 from a clear code until the minimum code size changes
    uint16_t lengths;        // 1: the shortcuts are lengths (display mode), 0: first characters
    // A string's characters, last first, while it is walked: a chain of as many
    // steps as the table has entries, and its root.
    uint16_t stack[string_table_size + 1];
};

extern BitReader bit_reader;
extern StringTable string_table;

// Takes n bits (1 to 16) LSB-first from buffer, continuing where the last
// call stopped; a negative n restarts at the buffer's first byte and takes -n
// bits; 0 takes nothing. The first bit taken is bit 0 of the result.
inline uint16_t read_bits(const uint8_t* buffer, int16_t n)
{
    BitReader& bits = bit_reader;
    if (n < 0) {
        bits.byte_position = 0;
        bits.window = 0;
        bits.held = 0;
        n = static_cast<int16_t>(-n);
    }
    // Fewer bits held than asked for (at most 15 then, as n is at most 16):
    // the next two bytes go in above them. Any bits loaded past the end of
    // the sub-block are never asked for; a restart drops them.
    if (bits.held < static_cast<uint16_t>(n)) {
        uint32_t low = buffer[bits.byte_position & 0xFF];
        uint32_t high = buffer[(bits.byte_position + 1) & 0xFF];
        bits.window |= (low | (high << 8)) << bits.held;
        bits.byte_position = static_cast<uint16_t>(bits.byte_position + 2);
        bits.held = static_cast<uint16_t>(bits.held + 16);
    }
    uint16_t result = static_cast<uint16_t>(bits.window & ((1u << n) - 1));
    bits.window >>= n;
    bits.held = static_cast<uint16_t>(bits.held - n);
    return result;
}

// The per-image constants: clear code, end code, code width and growth limit
// from the minimum code size (0 to 11). The table and its counters stay as
// they are: only a clear code starts a fresh table.
void set_decoder_constants(uint8_t minimum_code_size);

// The width in bits at which the next code is to be read.
inline uint16_t code_width()
{
    return string_table.code_width;
}

// Fills the table's roots afresh: suffix of entry i = i up to the end code,
// next code = end code + 1, width and growth limit back to their start.
void reset_string_table();

// Outputs the string of a code, first character to last, unless in print
// mode; returns its first character. Ends the run with the bad-code message
// when the prefix chain is longer than the table.
uint16_t emit_string(uint16_t code);

// Ends the run with the bad-code message.
TAVIK_NORETURN void abort_bad_code();

// The display case of emit_string: walks the prefix chain of the code,
// stacking the characters met, then plots the string from its first
// character on; returns that character. A corrupt stream that mixes tables of
// different code sizes can make a chain run in a circle; no true string is
// longer than the table.
inline uint16_t walk_and_plot(uint16_t code)
{
    StringTable& t = string_table;
    if (t.settled) {
        // Strings of one or two characters (a root, or an entry whose prefix
        // is a root) go down one path: in photo-like pictures which of them
        // comes next is a toss-up. A root's prefix is never used as such,
        // only read: it is a stale value, but an entry all the same.
        uint16_t prefix = t.prefix[code];
        uint16_t root = code < t.clear_code;
        if ((root | (prefix < t.clear_code)) != 0) {
            // The first character is the root's own, or the prefix's:
            // chosen by arithmetic, not a branch.
            uint16_t last = t.suffix[code];
            uint16_t first = t.suffix[prefix ^ ((code ^ prefix) & (0u - root))];
            plot_one_or_two(first, last, static_cast<uint16_t>(root ^ 1));
            return first;
        }
    }
    if (t.settled && t.lengths) {
        // A longer string that ends in the cursor's row: its pixels are
        // plotted as the chain gives them, last first, each at its place.
        // Within a row no key test falls between them, so the order in
        // which they are set changes nothing.
        uint16_t length = t.shortcut[code];
        uint16_t left_in_row = pixels_left_in_row();
        if (left_in_row != 0 && length <= left_in_row) {
            uint16_t x = static_cast<uint16_t>(cursor.x + length);
            uint16_t y = cursor.y;
            int16_t screen_y = cursor.screen_y;
            uint16_t character = 0;
            for (uint16_t i = 0; i < length; ++i) {
                character = t.suffix[code];
                code = t.prefix[code];
                x = static_cast<uint16_t>(x - 1);
                plot_in_row(x, y, screen_y, character);
            }
            advance_in_row(length);
            return character;
        }
    }
    uint16_t depth = 0;
    while (code >= t.clear_code) {
        if (depth == string_table_size)
            abort_bad_code();
        t.stack[depth++] = t.suffix[code];
        code = t.prefix[code];
    }
    uint16_t first = t.suffix[code];
    t.stack[depth] = first;
    plot_indices_backwards(t.stack, static_cast<uint16_t>(depth + 1));
    return first;
}

// Processes any code, every case: 0 to go on, -1 at the end code. Ends the
// run with the bad-code message on a code the table cannot hold.
int16_t process_any_code(uint16_t code);

// Adds the entry of the code just decoded, whose first character is first:
// the previous code's string followed by first. A full table adds none.
inline void add_entry(uint16_t first)
{
    StringTable& t = string_table;
    if (t.next_code < static_cast<int16_t>(string_table_size)) {
        t.prefix[t.next_code] = t.previous_code;
        t.suffix[t.next_code] = first;
        t.shortcut[t.next_code] = static_cast<uint16_t>(t.shortcut[t.previous_code] + t.lengths);
        if (t.next_code == static_cast<int16_t>(t.growth_limit) && t.code_width < 12) {
            ++t.code_width;
            t.growth_limit = static_cast<uint16_t>(2 * t.growth_limit + 1);
        }
        ++t.next_code;
    }
}

// Processes one code: 0 to go on, -1 at the end code. Ends the run with the
// bad-code message on a code the table cannot hold. Here the common case, a
// code already in the table that is neither the clear nor the end code.
inline int16_t process_code(uint16_t code)
{
    StringTable& t = string_table;
    if (t.first_code || static_cast<int16_t>(code) >= t.next_code ||
        static_cast<uint16_t>(code - t.clear_code) <= 1)
        return process_any_code(code);
    uint16_t first;
    if (!options.print_mode)
        first = walk_and_plot(code);
    else if (t.settled && !t.lengths)
        first = t.shortcut[code];
    else
        first = emit_string(code);
    add_entry(first);
    t.previous_code = code;
    return 0;
}

// Sets the bit reader and the string table back to their start values.
void reset_decoder();

#endif
