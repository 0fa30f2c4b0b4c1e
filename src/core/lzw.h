// The LZW decoder: cuts an image's data bytes, gathered over its sub-blocks,
// into codes (LSB first, 1 to 12 bits wide), keeps the string table of the
// GIF variant of LZW, and hands each code's string to a sink chosen at
// compile time: the image row in a display run (RowWriter), nothing in print
// mode (NoStrings), a collector in the tests. In come the minimum code size,
// the characters of the roots and the data, a stretch of whole sub-blocks at
// a time; out go the strings, and whether the end code or a bad code was met.
//
// Every image's code stream starts as after a clear code: a fresh table,
// whose first code must be a root. The table entry of a code keeps its
// string's length and first character (all that a string off the page
// needs) and, for writing the string out, its last block of up to
// string_block characters with the entry whose string is everything before
// that block: the string is written block by block from its end,
// string_block characters at a time. Print mode adds no entries: whether a
// code is valid depends only on how many the table would hold.
#ifndef TAVIK_LZW_H
#define TAVIK_LZW_H

#include <stdint.h>

#include "common.h"
#include "portable.h"

const uint16_t string_table_size = 4096;

// Codes are at most this wide; at this width the table stops growing wider.
const uint16_t max_code_width = 12;

// A string table and the place in its code stream. The viewer has one of
// its own (viewer_decoder.cpp); the tests make theirs. decode_stretch
// reaches it as the static member `state` of a class it is given, so that
// the compiler sees one fixed record, as it would a global, on every
// machine.
struct LzwDecoder {
    uint16_t prefix[string_table_size];            // the entry whose string is this one's without its last block
    uint16_t length_minus_one[string_table_size];  // 0 to 4095; no_string for the clear and end codes
    uint8_t first[string_table_size];              // the string's first character
    // The string's characters from string_block x (length_minus_one /
    // string_block) on: its last block.
    uint8_t block[string_table_size][string_block];
    uint8_t minimum_code_size;  // 0 to 11
    uint16_t clear_code;        // 2 to the power minimum code size; the end code follows it
    uint16_t code_width;        // bits of the next code: minimum code size + 1 up to 12
    uint16_t growth_limit;      // 2^code width - 1: the mask of a code, and the entry whose addition widens the codes
    // Valid codes lie below code_bound: the roots, the clear and end codes,
    // the entries added, and code_bound - 1 itself, the entry that the code
    // adds (a code may name it: its string is the previous one's and its own
    // first character). It is 0 while a fresh table awaits its first code,
    // which must be a root, and 4097 once the table is full (4096 entries:
    // nothing more is added).
    uint16_t code_bound;
    uint16_t previous_code;     // the last code other than clear and end: the prefix of the next entry
    uint16_t bit;               // where the next code begins: this bit (0 to 7) of the first byte handed in
};

// How a stretch of codes ended.
const int codes_go_on = 0;     // every whole code used: more data wanted
const int codes_ended = -1;    // the end code was met
const int codes_bad = -2;      // a code the table does not hold was met

// The length minus one that the table gives the clear and end codes, which
// name no string: no string is that long.
const uint16_t no_string = 0xFFFF;

// Sets the decoder up for a new code stream that begins with the minimum
// code size given (0 to 11): a fresh table whose root i is the one character
// root_characters[i] (0 for roots of 256 and more), codes one bit wider than
// the size, the first code at bit 0 of the data.
void start_codes(LzwDecoder& decoder, uint8_t minimum_code_size, const uint8_t* root_characters);

// How a sink takes a string, from its cursor on.
enum StringPlace {
    string_counted,    // it is only counted: the page shows none of it (the sink has moved past it)
    string_whole,      // take() gives the place to write all of it to
    string_in_pieces   // it goes to place_pieces, which has it written out when it needs its characters
};

// Writes the string of a code, of the length given, into destination (room
// for string_table_size characters and string_block more), first character
// first: what place_pieces is given to have a string written out with.
typedef void (*StringWriter)(uint16_t code, uint16_t length_minus_one, uint8_t* destination);

// The sink that takes no strings: print mode decodes the codes only.
struct NoStrings {
    static const bool wants_strings = false;
    StringPlace place(uint16_t) { return string_counted; }
    uint8_t* take(uint16_t) { return 0; }
    void stop() {}
};

inline NoStrings place_pieces(NoStrings sink, StringWriter, uint16_t, uint16_t)
{
    return sink;
}

namespace lzw_detail {

// The bits of the data from bit `offset` (0 to 7) of the byte at p on, at
// least the `width` a code takes (bits beyond it are for the caller to
// drop). A code of up to 12 bits that starts at bit 7 of a byte reaches into
// the third byte.
inline unsigned bits_at(const uint8_t* p, unsigned offset, unsigned width)
{
#if TAVIK_32_BIT_REGISTERS
    (void)width;
    uint32_t window = p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
                      (static_cast<uint32_t>(p[3]) << 24);
    return window >> offset;
#else
    // Two bytes at once, and the third only when the code reaches it.
    uint16_t window = static_cast<uint16_t>(TAVIK_LOAD_WORD(p) >> offset);
    if (offset + width > 16)
        window |= static_cast<uint16_t>((TAVIK_LOAD_WORD(p + 1) & 0xFF00u) << (8 - offset));
    return window;
#endif
}

// Adds entry `entry` for code, just read, to the table: the previous code's
// string followed by code's first character. The entry's own first
// character is written first, so that a code naming the very entry being
// added (entry == code) finds it there.
template <class D>
inline void add_entry(unsigned entry, unsigned previous, unsigned code)
{
    D::state.first[entry] = D::state.first[previous];
    if (string_block > 1) {
        // The previous string's last block, which the new character either
        // lengthens or, when it begins a block of its own, follows (then the
        // copied characters are stray ones past the string's end). Copied
        // first and unconditionally, it needs no branch, and no value waits
        // across it.
        TAVIK_COPY_CONSTANT(D::state.block[entry], D::state.block[previous], string_block);
    }
    unsigned length_minus_one = D::state.length_minus_one[previous] + 1u;
    D::state.length_minus_one[entry] = static_cast<uint16_t>(length_minus_one);
    unsigned at = length_minus_one % string_block;
    D::state.block[entry][at] = D::state.first[code];
    // Both are read whatever `at` is: a select, not a branch that string
    // lengths would make unpredictable.
    uint16_t inherited = D::state.prefix[previous];
    D::state.prefix[entry] = at != 0 ? inherited : static_cast<uint16_t>(previous);
}

// Writes the string of code, of the length given, into destination, first
// character first; its last block may write up to string_block - 1 bytes
// past its end.
template <class D>
inline void copy_string(unsigned code, unsigned length_minus_one, uint8_t* destination)
{
    if (string_block == 1) {
        // A character a step, from the last: counted by its index where
        // registers are 32 bits wide, by a pointer of its own on the 8086,
        // the form each compiler makes the shorter loop of.
#if TAVIK_32_BIT_REGISTERS
        for (unsigned i = length_minus_one;; --i) {
            destination[i] = D::state.block[code][0];
            if (i == 0)
                return;
            code = D::state.prefix[code];
        }
#else
        for (uint8_t* p = destination + length_minus_one;; --p) {
            *p = D::state.block[code][0];
            if (p == destination)
                return;
            code = D::state.prefix[code];
        }
#endif
    }
    uint8_t* p = destination + (length_minus_one - length_minus_one % string_block);
    for (unsigned steps = length_minus_one / string_block;; --steps) {
        TAVIK_COPY_CONSTANT(p, D::state.block[code], string_block);
        if (steps == 0)
            return;
        p -= string_block;
        code = D::state.prefix[code];
    }
}

// copy_string as a StringWriter (a static member: Open Watcom takes the
// address of a member of a class template, not of a function template).
template <class D>
struct Strings {
    static void write(uint16_t code, uint16_t length_minus_one, uint8_t* destination)
    {
        copy_string<D>(code, length_minus_one, destination);
    }
};

}  // namespace lzw_detail

// Decodes the codes that count bytes of data hold, from bit `bit` of the
// first byte on, with the decoder D::state, handing each code's string
// to the sink, up to the end code or a bad code; a code whose bits run past
// the last byte is left for the next call. Sets used to how many of the
// bytes are used up (`bit` then gives the bit of the next byte where the
// next code begins) and returns codes_go_on, codes_ended or codes_bad (the
// sink has every string before the bad code). Three bytes after the last
// may be read (none of their bits is taken).
//
// A sink is a small value that takes each string by its length minus one,
// n: place(n) says how (StringPlace): string_whole, and take(n) gives the
// place to write it to; string_counted, and nothing more is done; or
// string_in_pieces, and place_pieces(sink, writer, code, n) places it,
// with writer to have it written out when it needs its characters, and
// returns the sink as it then stands. stop() ends its part. wants_strings
// is false for a sink that takes no strings, and then the decoder does no
// work for them: it keeps no entries, only their count. RowWriter (rows.h)
// is the sink of a display run.
//
// The decoder's state and the sink live in local variables while it runs
// (only a copy of the sink goes to place_pieces, so that the compiler may
// keep them in registers), and go back to their records when it stops.
template <class D, class Sink>
int decode_stretch(Sink& sink_given, const uint8_t* data, uint16_t count, uint16_t& used)
{
    // A string placed in pieces leaves the per-code loop (placed_in_pieces),
    // is placed, and the loop starts again: the call, which may draw whole
    // rows, does not stand inside the loop, whose values then keep their
    // registers across it (WebAssembly engines keep few of them otherwise).
    const int placed_in_pieces = 1;
    Sink sink = sink_given;
    // The values of the per-code loop are of the machine's own width (16
    // bits for wpp, 32 for g++ and clang), which none of them outgrows.
    const unsigned clear_code = D::state.clear_code;
    unsigned width = D::state.code_width;
    unsigned growth_limit = D::state.growth_limit;
    unsigned previous = D::state.previous_code;
    unsigned code_bound = D::state.code_bound;
    // Where the next code begins, as a count of bits from the first byte on;
    // a code whose last bit lies at bits_end or beyond is not there yet.
    uint32_t position = D::state.bit;
    const uint32_t bits_end = 8 * static_cast<uint32_t>(count);
    int result;
    do {
        result = codes_go_on;
        while (position + width <= bits_end) {
            // The growth limit, 2^width - 1, is also the mask of a code's bits.
            unsigned code = lzw_detail::bits_at(data + (position >> 3), position & 7, width) & growth_limit;
            position += width;
            // Roots and entries take one path, whichever comes: in a photo
            // the two alternate at random. The clear code, the end code, a
            // code the table does not hold and the first code of a fresh
            // table are rare. In a display run the table alone picks them
            // out at first (a code at or beyond the bound, or one whose
            // length is no_string), so that the loop holds no clear code;
            // the full test then sends back an entry whose length is a mark
            // left by an earlier image.
            bool may_be_rare = code - clear_code <= 1 || code >= code_bound;
            if (Sink::wants_strings)
                may_be_rare = code >= code_bound || D::state.length_minus_one[code] == no_string;
            if (TAVIK_RARELY(may_be_rare) && (code - clear_code <= 1 || code >= code_bound)) {
                if (code == clear_code) {
                    width = D::state.minimum_code_size + 1u;
                    growth_limit = (1u << width) - 1;
                    code_bound = 0;
                    continue;
                }
                if (code == clear_code + 1) {
                    result = codes_ended;
                    break;
                }
                // A fresh table holds no entry yet, and no entry lies beyond
                // the one that this code's successor would add.
                if (code_bound != 0 || code > clear_code) {
                    result = codes_bad;
                    break;
                }
                code_bound = clear_code + 3;
            } else if (code_bound <= string_table_size) {
                // Leniency FullTableGoesOn: at a full table (code_bound 4097)
                // codes go on at 12 bits and add no entry, as giflib, Wuffs
                // and Go's reader decode them: a stream whose clear code
                // comes late, or never, is drawn whole.
                if (Sink::wants_strings)
                    lzw_detail::add_entry<D>(code_bound - 1, previous, code);
                // The entry at the growth limit widens the codes, up to 12
                // bits.
                if (TAVIK_RARELY(code_bound - 1 == growth_limit) && width < max_code_width) {
                    ++width;
                    growth_limit = 2 * growth_limit + 1;
                }
                ++code_bound;
            }
            previous = code;
            if (!Sink::wants_strings)
                continue;

            unsigned length_minus_one = D::state.length_minus_one[code];
            StringPlace place = sink.place(length_minus_one);
            if (place == string_whole) {
                lzw_detail::copy_string<D>(code, length_minus_one, sink.take(length_minus_one));
            } else if (place == string_in_pieces) {
                result = placed_in_pieces;
                break;
            }
        }
        if (result == placed_in_pieces)
            sink = place_pieces(sink, &lzw_detail::Strings<D>::write, previous, D::state.length_minus_one[previous]);
    } while (result == placed_in_pieces);

    D::state.code_width = static_cast<uint16_t>(width);
    D::state.growth_limit = static_cast<uint16_t>(growth_limit);
    D::state.previous_code = static_cast<uint16_t>(previous);
    D::state.code_bound = static_cast<uint16_t>(code_bound);
    D::state.bit = static_cast<uint16_t>(position & 7);
    sink.stop();
    sink_given = sink;
    used = static_cast<uint16_t>(position >> 3);
    return result;
}

#endif
