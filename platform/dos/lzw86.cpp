// TAVIK.COM's LZW decoder: the viewer's (viewer_decoder.h: the same functions,
// the same strings through the same RowWriter, the same aborts), rebuilt for
// the 8088, where every byte that an instruction takes or moves costs 4
// clocks. Its per-code loops are 8086 assembly (lzw86_loops.asm, which says
// how they work, with the groups that lzw86_gen.py writes); this file sets
// them going on each stretch of a row, places what they wrote past its end,
// and decodes every code they leave (the clear and end codes, the first code
// of a fresh table, a code the table does not hold, the codes of a full
// table, and a string that does not end within the stretch), handing the
// strings that reach beyond a stretch to the row writer.
//
// The table, indexed by 2 x the code, one word each: `prefix2` (2 x the
// entry whose string is this one's without its last character), `s` (the
// string's length minus 3: FFFEh for a root) and `chars` (its first
// character in the low byte, its last in the high byte). The rules it keeps:
// - the next entry (the one the next code completes) already holds its
//   prefix, its first character and its length: the previous code, that
//   code's first character, that code's length plus one; the code that
//   arrives gives it its last character, its own first character. So a code
//   that names the very entry it completes finds its first character there.
// - in a display run, every entry beyond the next one, and the clear and end
//   codes, has a length minus 3 of 4000h or more (`marked`), which no
//   stretch of a row can take: the loops test only the strings of three
//   characters or more, and a marked code is one of them. Print mode keeps
//   no lengths and no characters: the loops test the codes themselves.
// - in rows that no row the page shows follows (rows_ahead_unshown), the
//   loops count: their codes give the entries prefixes and lengths but no
//   characters, and write none of their strings. Before anything is
//   written again, the characters are mended from the prefixes (prefix2
//   holds one word more: the code that completed the table's last entry).
#include <stdint.h>

#include "common.h"
#include "finish.h"
#include "gif.h"
#include "int21.h"
#include "lzw.h"
#include "rows.h"
#include "viewer_decoder.h"

namespace {

const char bad_code[] = "TAVIK ABORT - bad code scanned, file may be corrupted.";

// A string's length is kept as its length minus 3; marked for the codes
// the loops leave: a length that no stretch takes.
const uint16_t length_offset = 3;
const uint16_t marked = 0x4000;

// The widest codes, and the entries of a full table.
const uint16_t max_width = 12;
const uint16_t full = string_table_size;

// The assembly loops' state (lzw86_loops.asm's lzw86_state_t), handed over in
// memory.
struct FastState {
    const uint8_t* p;          // the byte of the next code
    uint16_t bit;              // the bit of it where the code begins
    uint16_t width;            // 1 to 12
    uint16_t next2;            // 2 x the entry the next code completes
    uint8_t* write_at;         // where the next character goes (writing)
    uint8_t* stretch_end;      // one past the stretch's last column
    uint16_t end;              // the end of the data: the next sub-block's length byte (*)
    uint16_t mode;             // fast_print or fast_write
    uint16_t clear2;           // 2 x the clear code (print mode)
    uint16_t walk_limit;       // strings that end here or before are not walked: a run off the page (*)
    uint16_t raw_end;          // the end of the file buffer's unread bytes (*)
    uint16_t more;             // 1: the file may hold more (the loops come back for it)
    uint16_t loops_own[6];     // the loops' own: set by the width, and where to go on
};

const uint16_t fast_print = 0, fast_write = 1;

// How the loops stopped.
const uint16_t no_whole_code = 0, code_left = 1, stretch_written = 2;

// A string of three characters or more that crosses the end of a stretch
// is written by the loops while it ends within `slack` bytes past it, and
// so the loops write up to 30 bytes past the end (such a string and the
// characters of the codes of the group in which the stretch ends): within
// the row_overrun bytes of room that the row writer keeps past a run
// (rows.h), and past a stretch off the page too.
const uint16_t slack = 16;

// A stretch off the page is written all the same, into the room the row
// writer gives for it (where the loops walk no string), at most this many
// columns at a time.
const uint16_t scratch_columns = string_table_size + string_block - row_overrun;

// The decoder's state between codes.
struct Decoder {
    uint16_t clear_code;
    uint16_t width;          // of the next code
    uint16_t next;           // the entry the next code completes; full once the table is
    uint16_t awaiting_first; // 1: a fresh table awaits its first code (a root)
    uint16_t preset_high;    // the highest entry given a length since the table was fresh
    uint16_t bit;            // where the next code begins in the next data
    uint8_t minimum_code_size;
};

Decoder decoder;

}  // namespace

// The table, as the loops find it (lzw86_loops.asm defines it, at a paragraph
// of its own): the characters first, then two bytes that completing the
// last entry writes (the first character of an entry that does not exist),
// the lengths and the prefixes.
struct Lzw86Table {
    uint8_t chars[2 * string_table_size];
    uint8_t beyond[2];
    uint16_t s[string_table_size];
    uint16_t prefix2[string_table_size + 1];  // (the last: the code that completes the table's last entry)
};

// The loops.
extern "C" {
extern Lzw86Table lzw86_table;
extern FastState lzw86_state;
uint16_t lzw86_run();
void lzw86_counting(uint16_t on);
}
#pragma aux lzw86_table "*"
#pragma aux lzw86_state "*"

namespace {

// (*) The loops reach the data and the row from the table's paragraph: by
// their offsets from its start (the data and the row lie above it).
inline uint16_t in_table_paragraph(const uint8_t* p)
{
    return static_cast<uint16_t>(p - lzw86_table.chars);
}

}  // namespace
#pragma aux lzw86_run "*_" value [ax] modify [ax bx cx dx si di];
#pragma aux lzw86_counting "*_" parm [ax] modify [ax bx cx dx si di];

namespace {

inline uint16_t* prefix2()
{
    return lzw86_table.prefix2;
}

inline uint16_t* lengths()
{
    return lzw86_table.s;
}

inline uint8_t* chars()
{
    return lzw86_table.chars;
}

// count words of value from DS:DI on.
void fill_words(uint16_t* destination, uint16_t value, uint16_t count);
#pragma aux fill_words = \
    "push ds" \
    "pop es" \
    "rep stosw" \
    parm [di] [ax] [cx] modify exact [cx di es];

// The entries from `from` up to the highest one given a length, marked.
void clear_lengths(uint16_t from)
{
    if (from <= decoder.preset_high)
        fill_words(lengths() + from, marked, static_cast<uint16_t>(decoder.preset_high - from + 1));
    decoder.preset_high = from;
}

// 1 while the loops count: in rows that no row the page shows follows,
// their codes keep the entries' lengths and prefixes but no characters.
uint16_t counting;

// The characters of the entries from the fresh table's first on, from
// their prefixes, up to the table's next entry, after counting: an
// entry's first character is its prefix's, and so is the last character of
// the entry before it (its prefix is the code that completed that entry).
// (At a full table, the last entry's last character.)
void mend_characters(uint16_t last)
{
    if (decoder.awaiting_first)
        return;
    for (uint16_t e = static_cast<uint16_t>(decoder.clear_code + 2); e <= last; ++e) {
        uint8_t c = chars()[prefix2()[e]];
        chars()[2 * e - 1] = c;
        chars()[2 * e] = c;
    }
}

// The loops set counting (on: 1) or writing (0), the table's next entry
// being next; from counting to writing, the entries' characters are
// mended first.
void count_only(uint16_t on, uint16_t next)
{
    if (!on)
        mend_characters(next);
    lzw86_counting(on);
    counting = on;
}

// The string's length minus one.
inline uint16_t length_minus_one(uint16_t code)
{
    return static_cast<uint16_t>(lengths()[code] + (length_offset - 1));
}

// Writes the string of code into destination, first character first.
void write_characters(uint16_t code, uint8_t* destination)
{
    if (counting)
        count_only(0, decoder.next);
    uint16_t c2 = static_cast<uint16_t>(2 * code);
    uint8_t* d = destination + length_minus_one(code);
    for (;;) {
        *d = chars()[c2 + 1];
        if (d == destination)
            return;
        --d;
        c2 = prefix2()[c2 / 2];
    }
}

// The string writer the row writer is given for a string it places in pieces.
void write_string(uint16_t code, uint16_t, uint8_t* destination)
{
    write_characters(code, destination);
}

// Hands the string of code to the row writer, as the core's decoder does.
void place_string(RowWriter& writer, uint16_t code)
{
    uint16_t n = length_minus_one(code);
    StringPlace place = writer.place(n);
    if (place == string_whole)
        write_characters(code, writer.take(n));
    else if (place == string_in_pieces)
        writer.place_pieces(write_string, code, n);
}

// The characters that the loops wrote from here on, placed in pieces: the
// last column of a stretch and what follows it.
const uint8_t* written_from;

// The string writer for them: a copy (forwards: the room a stretch off the
// page is written into is where place_pieces has them written to).
void write_written(uint16_t, uint16_t length_minus_one, uint8_t* destination)
{
    copy_bytes(destination, written_from, static_cast<uint16_t>(length_minus_one + 1));
}

TAVIK_NORETURN void abort_bad_code(RowWriter& writer)
{
    // Leniency RowDrawnBeforeBadCode: the pixels decoded before the bad
    // code are drawn, those of the row it cut short too, as in the core.
    if (!options.print_mode) {
        writer.stop();
        draw_row_so_far();
    }
    finish(bad_code);
}

// The codes' width and state after a clear code.
void fresh_table()
{
    decoder.width = static_cast<uint16_t>(decoder.minimum_code_size + 1);
    decoder.awaiting_first = 1;
    if (!options.print_mode)
        clear_lengths(static_cast<uint16_t>(decoder.clear_code + 2));
}

// Gives the next entry its prefix (code), first character and length, the
// code having completed the entry before it.
inline void preset(uint16_t entry, uint16_t code)
{
    prefix2()[entry] = static_cast<uint16_t>(2 * code);
    if (entry >= full)
        return;
    chars()[2 * entry] = chars()[2 * code];
    lengths()[entry] = static_cast<uint16_t>(lengths()[code] + 1);
    if (entry > decoder.preset_high)
        decoder.preset_high = entry;
}

// One code, cut and classified as the core's decoder does it. Returns 1 at
// the end code.
int take_code(RowWriter& writer, uint16_t code)
{
    Decoder& d = decoder;
    const bool display = !options.print_mode;
    if (code == d.clear_code) {
        fresh_table();
        return 0;
    }
    if (code == d.clear_code + 1)
        return 1;
    if (d.awaiting_first) {
        // A fresh table holds no entry yet: the first code must be a root.
        if (code > d.clear_code)
            abort_bad_code(writer);
        d.awaiting_first = 0;
        d.next = static_cast<uint16_t>(d.clear_code + 2);
        if (display) {
            preset(d.next, code);
            place_string(writer, code);
        }
        return 0;
    }
    // Leniency FullTableGoesOn: at a full table the codes go on at 12 bits
    // and add no entry, as in the core.
    if (d.next < full) {
        if (code > d.next)
            abort_bad_code(writer);
        if (display) {
            chars()[2 * d.next + 1] = chars()[2 * code];
            preset(static_cast<uint16_t>(d.next + 1), code);
        }
        // The entry just completed at the growth limit widens the codes.
        if (d.next == (1u << d.width) - 1 && d.width < max_width)
            ++d.width;
        ++d.next;
    }
    if (display)
        place_string(writer, code);
    return 0;
}

}  // namespace

// Leniency FreshTableEachImage: every image's codes start as after a clear
// code, whatever the image before left, as in the core.
void start_image_codes(uint8_t minimum_code_size)
{
    Decoder& d = decoder;
    if (counting) {
        lzw86_counting(0);
        counting = 0;
    }
    d.minimum_code_size = minimum_code_size;
    d.clear_code = power_of_two(minimum_code_size);
    d.bit = 0;
    // The roots, one character each: the grey level of their colour index.
    // Leniency IndexAbove255Unlit: indices of 256 and more have no colour
    // map entry; their character is grey level 0, never lit.
    for (uint16_t i = 0; i < d.clear_code; ++i) {
        uint8_t level = i < 256 ? colors.grey_level[i] : 0;
        lengths()[i] = static_cast<uint16_t>(1 - length_offset);
        chars()[2 * i] = level;
        chars()[2 * i + 1] = level;
    }
    if (!options.print_mode) {
        d.preset_high = full - 1;
        clear_lengths(d.clear_code);
    }
    d.width = static_cast<uint16_t>(minimum_code_size + 1);
    d.awaiting_first = 1;
    d.next = static_cast<uint16_t>(d.clear_code + 2);
}

namespace {

// The image's data where they lie in the file buffer (int21.h): from the
// next code's byte to `q`, the length byte of the sub-block after them;
// the buffer's unread bytes end at `e`.
struct ImageData {
    uint8_t* p;
    uint8_t* q;
};

// Joins the sub-block at q to the data when the whole of it is in the
// buffer: the data's last bytes (those of a code that runs on into it, a
// few) move up by one over its length byte. False for the zero-length
// sub-block that closes the data, and for one the buffer does not yet hold
// whole.
bool join_block(ImageData& data)
{
    uint8_t* q = data.q;
    uint8_t* e = file_unread_end();
    if (q >= e || *q == 0 || q + 1 + *q > e)
        return false;
    uint8_t length = *q;
    for (uint8_t* b = q; b != data.p; --b)
        *b = b[-1];
    ++data.p;
    data.q = q + 1 + length;
    return true;
}

// Decodes the data, joining the sub-blocks that follow as the buffer holds
// them whole, up to the end code (codes_ended) or to where no whole code is
// left (codes_go_on); a bad code ends the run. (Written for wpp, which keeps
// the records' fields at fixed addresses and a reference to them on the
// stack.)
int decode_data(ImageData& data)
{
    const bool display = !options.print_mode;
    RowWriter writer;  // (print mode: only its place is taken, never moved)
    int result = codes_go_on;
    lzw86_state.mode = display ? fast_write : fast_print;
    lzw86_state.clear2 = static_cast<uint16_t>(2 * decoder.clear_code);
    lzw86_state.p = data.p;
    lzw86_state.bit = decoder.bit;
    for (;;) {
        // The loops run until a code they leave, the end of the stretch or
        // where no whole code is left.
        if (!decoder.awaiting_first && decoder.next < full) {
            lzw86_state.width = decoder.width;
            lzw86_state.next2 = static_cast<uint16_t>(2 * decoder.next);
            lzw86_state.end = in_table_paragraph(data.q);
            lzw86_state.raw_end = in_table_paragraph(file_unread_end());
            lzw86_state.more = !file_ended();
            uint16_t stop;
            do {
                // (Between stretches only the stretch changes.)
                uint8_t* at = 0;
                uint16_t columns = 0;
                if (display) {
                    RowWriter::Run run = writer.run();
                    at = run.at;
                    if (run.shown) {
                        // (a shown stretch has at most 1024 columns)
                        columns = static_cast<uint16_t>(run.columns_minus_one + 1);
                        lzw86_state.walk_limit = 0;  // (below every row)
                        if (counting)
                            count_only(0, static_cast<uint16_t>(lzw86_state.next2 / 2));
                    } else {
                        columns = run.columns_minus_one < scratch_columns
                                      ? static_cast<uint16_t>(run.columns_minus_one + 1)
                                      : scratch_columns;
                        lzw86_state.walk_limit = in_table_paragraph(at + columns);
                        // Rows that no row the page shows follows: counted.
                        uint16_t count = rows_ahead_unshown();
                        if (count != counting)
                            count_only(count, static_cast<uint16_t>(lzw86_state.next2 / 2));
                    }
                    lzw86_state.write_at = at;
                    lzw86_state.stretch_end = at + columns + slack;
                }
                stop = lzw86_run();
                if (display) {
                    uint16_t written = static_cast<uint16_t>(lzw86_state.write_at - at);
                    if (written < columns) {
                        writer.advance(written);
                    } else {
                        // The stretch is complete, and what follows its last
                        // column is the next stretch's.
                        writer.advance(static_cast<uint16_t>(columns - 1));
                        written_from = at + columns - 1;
                        writer.place_pieces(write_written, 0, static_cast<uint16_t>(written - columns));
                    }
                }
            } while (stop == stretch_written);
            data.q = lzw86_table.chars + lzw86_state.end;
            decoder.width = lzw86_state.width;
            decoder.next = static_cast<uint16_t>(lzw86_state.next2 / 2);
            // The loops give the entry after the next one a length too.
            if (display && decoder.next + 1u > decoder.preset_high)
                decoder.preset_high = decoder.next + 1u < full ? static_cast<uint16_t>(decoder.next + 1) : full - 1;
            // No whole code left, or the rest of a sub-block wanted first.
            if (stop == no_whole_code)
                break;
        }
        // One code at a time: when whole bits of it are in the data.
        data.p = const_cast<uint8_t*>(lzw86_state.p);
        uint16_t bit = lzw86_state.bit;
        bool whole = true;
        while (whole && static_cast<uint16_t>(8 * (data.q - data.p) - bit) < decoder.width)
            whole = join_block(data);
        if (!whole)
            break;
        const uint8_t* p = data.p;
        uint16_t code = static_cast<uint16_t>(lzw_detail::bits_at(p, bit, decoder.width) &
                                              ((1u << decoder.width) - 1));
        bit = static_cast<uint16_t>(bit + decoder.width);
        lzw86_state.p = p + (bit >> 3);
        lzw86_state.bit = static_cast<uint16_t>(bit & 7);
        if (take_code(writer, code)) {
            result = codes_ended;
            break;
        }
    }
    data.p = const_cast<uint8_t*>(lzw86_state.p);
    decoder.bit = lzw86_state.bit;
    if (display)
        writer.stop();
    return result;
}

// After the end code: the sub-blocks from the length byte at q up to the
// zero-length one, read and dropped.
void skip_blocks(uint8_t* q)
{
    for (;;) {
        while (q >= file_unread_end()) {
            uint16_t beyond = static_cast<uint16_t>(q - file_unread_end());
            file_take(file_unread_end());
            if (!file_more())
                return;
            q = file_unread() + beyond;
        }
        uint8_t length = *q;
        if (length == 0) {
            file_take(q + 1);
            return;
        }
        q += 1 + length;
    }
}

}  // namespace

// The data are decoded where they lie in the file buffer: a sub-block is
// joined to those before it once the buffer holds it whole (only its
// length byte is moved over), and the buffer is refilled behind the
// unread bytes when the next one is not yet there.
void read_image_data()
{
    ImageData data;
    data.p = data.q = file_unread();  // no data yet; the first length byte
    for (;;) {
        if (decode_data(data) == codes_ended) {
            skip_blocks(data.q);
            return;
        }
        uint8_t* e = file_unread_end();
        if (data.q < e && *data.q == 0) {
            file_take(data.q + 1);
            return;
        }
        // The next sub-block is not yet in the buffer whole: more of the
        // file behind what is left. Once the file has ended, the whole
        // codes left have been decoded; a sub-block it ends inside is
        // dropped.
        if (file_ended())
            return;
        uint16_t held = static_cast<uint16_t>(data.q - data.p);
        file_take(data.p);
        file_more();
        data.p = file_unread();
        data.q = data.p + held;
    }
}

void reset_decoder()
{
    decoder.minimum_code_size = 0;
    decoder.clear_code = 0;
    decoder.width = 0;
    decoder.next = 0;
    decoder.awaiting_first = 0;
    decoder.preset_high = 0;
    decoder.bit = 0;
}
