#include "lzw.h"

#include "common.h"
#include "render.h"

StringTable string_table;
BitReader bit_reader;

namespace {

const char bad_code[] = "TAVIK ABORT - bad code scanned, file may be corrupted.";

// The bits of the data from bit `offset` (0 to 7) of the byte at p on, at
// least the `width` a code takes (bits beyond it are for the caller to
// drop). A code of up to 12 bits that starts at bit 7 of a byte reaches into
// the third byte.
inline uint16_t bits_at(const uint8_t* p, uint16_t offset, uint16_t width)
{
#if TAVIK_32_BIT_REGISTERS
    (void)width;
    uint32_t window = p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
                      (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<uint16_t>(window >> offset);
#else
    // Two bytes at once, and the third only when the code reaches it.
    uint16_t window = static_cast<uint16_t>(TAVIK_LOAD_WORD(p) >> offset);
    if (offset + width > 16)
        window |= static_cast<uint16_t>((TAVIK_LOAD_WORD(p + 1) & 0xFF00u) << (8 - offset));
    return window;
#endif
}

// Adds the entry for code, just read, to the table: the previous code's
// string followed by code's first character. The entry's own first
// character is written first, so that a code naming the very entry being
// added (entry == code) finds it there.
template <bool display>
inline void add_entry(uint16_t entry, uint16_t previous, uint16_t code)
{
    string_table.first[entry] = string_table.first[previous];
    uint8_t c = string_table.first[code];
    uint16_t length_minus_one = static_cast<uint16_t>(string_table.length_minus_one[previous] + 1);
    string_table.length_minus_one[entry] = length_minus_one;
    if (!display)
        return;
    uint16_t at = static_cast<uint16_t>(length_minus_one % string_block);
    if (at != 0) {
        // The previous string's last block, one character longer.
        string_table.prefix[entry] = string_table.prefix[previous];
        TAVIK_COPY_CONSTANT(string_table.block[entry], string_table.block[previous], string_block);
        string_table.block[entry][at] = c;
    } else {
        // A new block begins.
        string_table.prefix[entry] = previous;
        string_table.block[entry][0] = c;
    }
}

// Writes the string of code into destination, first character first; its
// last block may write up to string_block - 1 bytes past its end.
inline void spell(uint16_t code, uint8_t* destination)
{
    uint16_t length_minus_one = string_table.length_minus_one[code];
    if (string_block == 1) {
        // A character a step, from the last.
        for (uint16_t i = length_minus_one;; --i) {
            destination[i] = string_table.block[code][0];
            if (i == 0)
                return;
            code = string_table.prefix[code];
        }
    }
    uint8_t* d = destination + (length_minus_one - length_minus_one % string_block);
    for (uint16_t steps = static_cast<uint16_t>(length_minus_one / string_block);; --steps) {
        TAVIK_COPY_CONSTANT(d, string_table.block[code], string_block);
        if (steps == 0)
            return;
        d -= string_block;
        code = string_table.prefix[code];
    }
}

// Places a string that the page shows only in part, or that reaches the end
// of the cursor's row, from cursor.x on: the shown part of each row it
// touches into the image row, each row it completes to the card (with the
// key test), and the cursor past it.
void place_string(uint16_t code)
{
    StringTable& t = string_table;
    ImageRow& row = image_row;
    uint16_t length = static_cast<uint16_t>(t.length_minus_one[code] + 1);
    bool spelled = false;
    uint16_t done = 0;  // characters placed
    while (done < length) {
        uint16_t x = cursor.x;
        uint16_t room = static_cast<uint16_t>(row.row_end - x);  // 0: 65536
        uint16_t n = static_cast<uint16_t>(length - done);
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
            uint16_t before_stretch = static_cast<uint16_t>(0u - offset);  // columns up to the stretch
            if (before_stretch < n) {
                from = before_stretch;
                to = static_cast<uint16_t>(n - from < row.shown_count ? n : from + row.shown_count);
            }
        }
        if (from < to) {
            if (!spelled) {
                spell(code, t.spelled);
                spelled = true;
            }
            for (uint16_t k = from; k < to; ++k)
                row.level[static_cast<uint16_t>(x + k)] = t.spelled[done + k];
        }
        done = static_cast<uint16_t>(done + n);
        cursor.x = static_cast<uint16_t>(x + n);
        if (ends_row)
            complete_row();
    }
}

TAVIK_NORETURN void abort_bad_code(uint16_t x)
{
    if (!options.print_mode) {
        cursor.x = x;
        draw_partial_row();
    }
    finish(bad_code);
}

// The per-code loop, for one mode. The decoder's state and the cursor's
// place in its row live in local variables while it runs, and go back to
// their records when it stops or hands a string to place_string.
template <bool display>
uint16_t decode(const uint8_t* data, uint16_t count)
{
    const uint16_t clear_code = string_table.clear_code;
    uint16_t width = string_table.code_width;
    uint16_t growth_limit = string_table.growth_limit;
    // The value of `accepted` at which the codes widen: once the entry at
    // the growth limit is added; 0 (never) at 12 bits.
    uint16_t widen_at = width < 12 ? static_cast<uint16_t>(growth_limit + 1) : 0;
    uint16_t previous = string_table.previous_code;
    // Codes below `accepted` go the common way: roots and entries up to next
    // code, which is accepted - 1; none while the first code of a fresh
    // table is awaited.
    uint16_t accepted = string_table.first_code ? 0 : static_cast<uint16_t>(string_table.next_code + 1);
    // Where the next code begins: bit `offset` of the byte at p. While four
    // bytes or more are left from p (before `roomy_end`), they hold a whole
    // code; closer to the end the bits left are counted.
    const uint8_t* p = data;
    uint16_t offset = bit_reader.bit;
    const uint8_t* const end = data + count;
    const uint8_t* const roomy_end = count > 3 ? end - 3 : data;

    // The cursor's row, counted by the columns left in it minus one (65535
    // for a row of 65536): the cursor's column is last_column - left, and
    // its place in the stretch the page shows is shown_last - left.
    uint16_t left = 0, last_column = 0, shown_last = 0, shown_count = 0, all_shown = 0;
    if (display) {
        last_column = static_cast<uint16_t>(image_row.row_end - 1);
        left = static_cast<uint16_t>(last_column - cursor.x);
        shown_last = static_cast<uint16_t>(last_column - image_row.shown_first);
        shown_count = image_row.shown_count;
        all_shown = image_row.all_shown;
    }

    while (p < roomy_end || static_cast<uint16_t>(8 * (end - p) - offset) >= width) {
        // The growth limit, 2^width - 1, is also the mask of a code's bits.
        uint16_t code = static_cast<uint16_t>(bits_at(p, offset, width) & growth_limit);
        offset = static_cast<uint16_t>(offset + width);
        p += offset >> 3;
        offset &= 7;
        // Roots and entries take one path, whichever comes: in a photo the
        // two alternate at random. The clear code, the end code, a code the
        // table does not hold and the first code of a fresh table are rare.
        if (static_cast<uint16_t>(code - clear_code) <= 1 || code >= accepted) {
            if (code == clear_code) {
                width = static_cast<uint16_t>(string_table.minimum_code_size + 1);
                growth_limit = static_cast<uint16_t>((1u << width) - 1);
                widen_at = width < 12 ? static_cast<uint16_t>(growth_limit + 1) : 0;
                accepted = 0;
                continue;
            }
            if (code == clear_code + 1) {
                string_table.ended = 1;
                break;
            }
            // A fresh table holds no entry yet, and no entry lies beyond
            // the one that this code's successor would add.
            if (accepted != 0 || code > clear_code)
                abort_bad_code(static_cast<uint16_t>(last_column - left));
            accepted = static_cast<uint16_t>(clear_code + 3);
        } else if (accepted <= string_table_size) {
            add_entry<display>(static_cast<uint16_t>(accepted - 1), previous, code);
            if (accepted == widen_at) {
                ++width;
                growth_limit = static_cast<uint16_t>(2 * growth_limit + 1);
                widen_at = width < 12 ? static_cast<uint16_t>(growth_limit + 1) : 0;
            }
            ++accepted;
        }
        previous = code;
        if (!display)
            continue;

        uint16_t length_minus_one = string_table.length_minus_one[code];
        if (length_minus_one >= left) {
            // The string reaches the end of the row, or runs on past it.
            cursor.x = static_cast<uint16_t>(last_column - left);
            place_string(code);
            last_column = static_cast<uint16_t>(image_row.row_end - 1);
            left = static_cast<uint16_t>(last_column - cursor.x);
            shown_last = static_cast<uint16_t>(last_column - image_row.shown_first);
            shown_count = image_row.shown_count;
            all_shown = image_row.all_shown;
            continue;
        }
        // The string ends inside the row: wholly shown, wholly off the page,
        // or (at the ends of the shown stretch) in part.
        if (all_shown) {
            spell(code, image_row.level + static_cast<uint16_t>(last_column - left));
        } else if (shown_count != 0) {
            uint16_t first = static_cast<uint16_t>(shown_last - left);
            uint16_t last = static_cast<uint16_t>(first + length_minus_one);
            if (last < shown_count && last >= first) {
                spell(code, image_row.level + static_cast<uint16_t>(last_column - left));
            } else if (first < shown_count || last < first) {
                cursor.x = static_cast<uint16_t>(last_column - left);
                place_string(code);
            }
        }
        left = static_cast<uint16_t>(left - length_minus_one - 1);
    }

    string_table.next_code = accepted == 0 ? static_cast<uint16_t>(clear_code + 2) : static_cast<uint16_t>(accepted - 1);
    string_table.code_width = width;
    string_table.growth_limit = growth_limit;
    string_table.previous_code = previous;
    string_table.first_code = accepted == 0;
    bit_reader.bit = offset;
    if (display) {
        cursor.x = static_cast<uint16_t>(last_column - left);
        cursor.screen_x = map_x(cursor.x);
    }
    return static_cast<uint16_t>(p - data);
}

}  // namespace

void start_image_codes(uint8_t minimum_code_size)
{
    StringTable& t = string_table;
    t.minimum_code_size = minimum_code_size;
    t.clear_code = power_of_two(minimum_code_size);
    t.end_code = static_cast<uint16_t>(t.clear_code + 1);
    t.code_width = static_cast<uint16_t>(minimum_code_size + 1);
    t.growth_limit = static_cast<uint16_t>(power_of_two(t.code_width) - 1);
    t.next_code = static_cast<uint16_t>(t.end_code + 1);
    t.previous_code = 0;
    t.first_code = 1;
    t.ended = 0;
    // The roots, one character each: the grey level of their colour index.
    for (uint16_t i = 0; i < t.clear_code; ++i) {
        uint8_t level = i < 256 ? colors.grey_level[i] : 0;
        t.length_minus_one[i] = 0;
        t.first[i] = level;
        t.block[i][0] = level;
    }
    bit_reader.bit = 0;
}

uint16_t decode_codes(const uint8_t* data, uint16_t count)
{
    if (options.print_mode)
        return decode<false>(data, count);
    return decode<true>(data, count);
}

void reset_decoder()
{
    // The entries need no clearing: each is written before it is read (the
    // roots at the start of every image, the others as they are added), and
    // at 36 KB their clearing would be a long wait on an 8088.
    bit_reader.bit = 0;
    StringTable& t = string_table;
    t.minimum_code_size = 0;
    t.clear_code = 0;
    t.end_code = 0;
    t.code_width = 0;
    t.growth_limit = 0;
    t.next_code = 0;
    t.previous_code = 0;
    t.first_code = 0;
    t.ended = 0;
}
