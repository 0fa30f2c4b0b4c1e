// TAVIK.COM's LZW decoder: the core's decoder (the same functions, the same
// strings, the same aborts), rebuilt for the 8088, where every byte that an
// instruction takes or moves costs 4 clocks. The per-code loops for codes of
// 9 to 12 bits are written out in 8086 assembly (lzw86_gen.py writes them
// into lzw86.asm, which says how they work); this file sets them going,
// decodes every code they leave (the clear and end codes, the first code of
// a fresh table, a code the table does not hold, the codes around a
// widening, at the end of the data and of narrower widths, and a string that
// reaches the end of the stretch of a row being written or counted) and
// places the strings that reach beyond such a stretch.
//
// The table, indexed by 2 x the code, one word each: `prefix2` (2 x the
// entry whose string is this one's without its last character), `length`
// (of the string, 1 to 4096) and `chars` (its first character in the low
// byte, its last in the high byte). The rules it keeps:
// - the next entry (the one the next code completes) already holds its
//   prefix, its first character and its length: the previous code, that
//   code's first character, that code's length plus one; the code that
//   arrives gives it its last character, its own first character. So a code
//   that names the very entry it completes finds its first character there.
// - in a display run, every entry beyond the next one, and the clear and end
//   codes, has the length FFFFh, which no stretch of a row can take: one test
//   sends a code the table does not hold, the clear and end codes and a
//   string that reaches the end of the stretch out of the loops. Print mode
//   keeps no lengths and no characters: the loops test the codes themselves.
#include <stdint.h>

#include "common.h"
#include "lzw.h"
#include "render.h"

namespace {

const char bad_code[] = "TAVIK ABORT - bad code scanned, file may be corrupted.";

// The length that no stretch of a row takes.
const uint16_t never_fits = 0xFFFF;

// The widest codes, and the entries of a full table.
const uint16_t max_width = 12;
const uint16_t full = string_table_size;

// The assembly loops' state (lzw86.asm's lzw86_state_t), handed over in
// memory.
struct FastState {
    const uint8_t* p;          // the first byte of the next group
    uint16_t bit;              // the bit of it where the group's first code begins
    uint16_t width;            // 9 to 12
    uint16_t next2;            // 2 x the entry the next code completes
    uint8_t* write_at;         // where the next character goes (writing)
    uint16_t left;             // columns left in the stretch, minus one
    const uint8_t* p_limit;    // the last p at which a whole group lies in the data
    uint16_t next2_limit;      // the last next2 at which a group completes no widening entry
    uint16_t clear2;           // 2 x the clear code (print mode)
    uint16_t mode;             // fast_print or fast_write
};

const uint16_t fast_print = 0, fast_write = 1;

// A stretch off the page is written all the same, into the room for a
// string spelled out whole (nothing else uses it meanwhile), at most this
// many columns at a time.
const uint16_t scratch_columns = string_table_size - 2;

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

// The place in the cursor's row: the stretch being written (shown) or
// counted (off the page), up to the row's end or the shown stretch's edge.
struct Stretch {
    uint16_t writing;        // 1: the columns are shown and written
    uint32_t columns;        // columns left in it, 1 to 65536
};

Stretch stretch;

}  // namespace

// The table, in the string table's place (the image reader reads only its
// `ended`), and the loops.
extern "C" {
extern FastState lzw86_state;
uint16_t lzw86_run();
}
#pragma aux lzw86_state "*"
#pragma aux lzw86_run "*_" value [ax] modify [ax bx cx dx si di];

StringTable string_table;
BitReader bit_reader;

namespace {

inline uint16_t* prefix2()
{
    return reinterpret_cast<uint16_t*>(&string_table);
}

inline uint16_t* length()
{
    return reinterpret_cast<uint16_t*>(&string_table) + string_table_size;
}

inline uint8_t* chars()
{
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uint16_t*>(&string_table) + 2 * string_table_size);
}

// count words of value from DS:DI on.
void fill_words(uint16_t* destination, uint16_t value, uint16_t count);
#pragma aux fill_words = \
    "push ds" \
    "pop es" \
    "rep stosw" \
    parm [di] [ax] [cx] modify exact [cx di es];

// Lengths FFFFh from entry `from` up to the highest one given a length.
void clear_lengths(uint16_t from)
{
    if (from <= decoder.preset_high)
        fill_words(length() + from, never_fits, static_cast<uint16_t>(decoder.preset_high - from + 1));
    decoder.preset_high = from;
}

// The cursor's stretch, from its row.
void take_stretch()
{
    const ImageRow& row = image_row;
    uint16_t x = cursor.x;
    uint32_t room = static_cast<uint16_t>(row.row_end - x);
    if (room == 0)
        room = 65536u;  // a row of 65536 columns (width 0)
    uint16_t offset = static_cast<uint16_t>(x - row.shown_first);
    if (row.shown_count != 0 && offset < row.shown_count) {
        uint16_t shown = static_cast<uint16_t>(row.shown_count - offset);
        stretch.writing = 1;
        stretch.columns = room < shown ? room : shown;
        return;
    }
    stretch.writing = 0;
    stretch.columns = room;
    if (row.shown_count != 0) {
        uint32_t before = static_cast<uint16_t>(0u - offset);  // columns up to the shown stretch
        if (before < stretch.columns)
            stretch.columns = before;
    }
}

// Writes the string of code into destination, first character first.
void spell(uint16_t code, uint8_t* destination)
{
    uint16_t c2 = static_cast<uint16_t>(2 * code);
    uint8_t* d = destination + length()[code] - 1;
    for (;;) {
        *d = chars()[c2 + 1];
        if (d == destination)
            return;
        --d;
        c2 = prefix2()[c2 / 2];
    }
}

// Places the string of code from cursor.x on: the shown part of each row it
// touches into the image row, each row it completes to the card (with the
// key test), and the cursor past it.
void place_string(uint16_t code)
{
    ImageRow& row = image_row;
    uint16_t string_length = length()[code];
    if (string_length < stretch.columns) {
        if (stretch.writing)
            spell(code, row.level + cursor.x);
        cursor.x = static_cast<uint16_t>(cursor.x + string_length);
        stretch.columns -= string_length;
        return;
    }
    bool spelled = false;
    uint16_t done = 0;  // characters placed
    while (done < string_length) {
        uint16_t x = cursor.x;
        uint16_t room = static_cast<uint16_t>(row.row_end - x);  // 0: 65536
        uint16_t n = static_cast<uint16_t>(string_length - done);
        bool ends_row = room != 0 && room <= n;
        if (ends_row)
            n = room;
        // The piece's characters k = 0 to n - 1 go to columns x + k; those in
        // the shown stretch are written, from k = from to k = to - 1.
        uint16_t offset = static_cast<uint16_t>(x - row.shown_first);
        uint16_t from = 0, to = 0;
        if (offset < row.shown_count) {
            to = static_cast<uint16_t>(row.shown_count - offset < n ? row.shown_count - offset : n);
        } else {
            uint16_t before_stretch = static_cast<uint16_t>(0u - offset);
            if (before_stretch < n) {
                from = before_stretch;
                to = static_cast<uint16_t>(n - from < row.shown_count ? n : from + row.shown_count);
            }
        }
        if (from < to) {
            if (!spelled) {
                spell(code, string_table.spelled);
                spelled = true;
            }
            for (uint16_t k = from; k < to; ++k)
                row.level[static_cast<uint16_t>(x + k)] = string_table.spelled[done + k];
        }
        done = static_cast<uint16_t>(done + n);
        cursor.x = static_cast<uint16_t>(x + n);
        if (ends_row)
            complete_row();
    }
    take_stretch();
}

TAVIK_NORETURN void abort_bad_code()
{
    if (!options.print_mode)
        draw_partial_row();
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
    if (entry >= full)
        return;
    prefix2()[entry] = static_cast<uint16_t>(2 * code);
    chars()[2 * entry] = chars()[2 * code];
    length()[entry] = static_cast<uint16_t>(length()[code] + 1);
    if (entry > decoder.preset_high)
        decoder.preset_high = entry;
}

// One code, cut and classified as the core's decoder does it. Returns 1 at
// the end code.
int take_code(uint16_t code)
{
    Decoder& d = decoder;
    const bool display = !options.print_mode;
    if (code == d.clear_code) {
        fresh_table();
        return 0;
    }
    if (code == d.clear_code + 1) {
        string_table.ended = 1;
        return 1;
    }
    if (d.awaiting_first) {
        // A fresh table holds no entry yet: the first code must be a root.
        if (code > d.clear_code)
            abort_bad_code();
        d.awaiting_first = 0;
        d.next = static_cast<uint16_t>(d.clear_code + 2);
        if (display) {
            preset(d.next, code);
            place_string(code);
        }
        return 0;
    }
    if (d.next < full) {
        if (code > d.next)
            abort_bad_code();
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
        place_string(code);
    return 0;
}

}  // namespace

void start_image_codes(uint8_t minimum_code_size)
{
    Decoder& d = decoder;
    d.minimum_code_size = minimum_code_size;
    d.clear_code = power_of_two(minimum_code_size);
    d.bit = 0;
    string_table.ended = 0;
    // The roots, one character each: the grey level of their colour index.
    for (uint16_t i = 0; i < d.clear_code; ++i) {
        uint8_t level = i < 256 ? colors.grey_level[i] : 0;
        length()[i] = 1;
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
    bit_reader.bit = 0;
}

uint16_t decode_codes(const uint8_t* data, uint16_t count)
{
    Decoder& d = decoder;
    const uint8_t* p = data;
    const uint8_t* const end = data + count;
    uint16_t bit = d.bit;
    const bool display = !options.print_mode;
    if (display)
        take_stretch();
    for (;;) {
        // The loops run from the first code of a group on, while whole groups
        // fit the data and complete entries below the widening one.
        if (d.width >= 9 && !d.awaiting_first && d.next < full && end - p > static_cast<int16_t>(d.width + 1)) {
            FastState& f = lzw86_state;
            f.p = p;
            f.bit = bit;
            f.width = d.width;
            f.next2 = static_cast<uint16_t>(2 * d.next);
            f.p_limit = end - d.width - 1;
            f.next2_limit = static_cast<uint16_t>(2 * ((1u << d.width) - 1 - 8));
            f.clear2 = static_cast<uint16_t>(2 * d.clear_code);
            uint16_t left_before = 0;
            if (!display) {
                f.mode = fast_print;
            } else {
                f.mode = fast_write;
                if (stretch.writing) {
                    f.write_at = image_row.level + cursor.x;
                    left_before = static_cast<uint16_t>(stretch.columns > 65535u ? 65534u : stretch.columns - 1);
                } else {
                    f.write_at = string_table.spelled;
                    left_before = static_cast<uint16_t>(
                        (stretch.columns < scratch_columns ? stretch.columns : scratch_columns) - 1);
                }
                f.left = left_before;
            }
            lzw86_run();
            p = f.p;
            bit = f.bit;
            d.next = static_cast<uint16_t>(f.next2 / 2);
            // The loops give the entry after the next one a length too.
            if (display && d.next + 1u > d.preset_high)
                d.preset_high = d.next + 1u < full ? static_cast<uint16_t>(d.next + 1) : full - 1;
            if (display) {
                uint16_t done = static_cast<uint16_t>(left_before - f.left);
                cursor.x = static_cast<uint16_t>(cursor.x + done);
                stretch.columns -= done;
            }
        }
        // One code at a time: when whole bits of it are in the data.
        if (p >= end - 3 && static_cast<uint16_t>(8 * (end - p) - bit) < d.width)
            break;
        uint16_t window = static_cast<uint16_t>(TAVIK_LOAD_WORD(p) >> bit);
        if (bit + d.width > 16)
            window |= static_cast<uint16_t>((TAVIK_LOAD_WORD(p + 1) & 0xFF00u) << (8 - bit));
        uint16_t code = static_cast<uint16_t>(window & ((1u << d.width) - 1));
        bit = static_cast<uint16_t>(bit + d.width);
        p += bit >> 3;
        bit &= 7;
        if (take_code(code))
            break;
    }
    d.bit = bit;
    bit_reader.bit = bit;
    if (display)
        cursor.screen_x = map_x(cursor.x);
    return static_cast<uint16_t>(p - data);
}

void reset_decoder()
{
    bit_reader.bit = 0;
    decoder.minimum_code_size = 0;
    decoder.clear_code = 0;
    decoder.width = 0;
    decoder.next = 0;
    decoder.awaiting_first = 0;
    decoder.preset_high = 0;
    decoder.bit = 0;
    string_table.ended = 0;
}
