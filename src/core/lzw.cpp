#include "lzw.h"

#include "common.h"
#include "render.h"

StringTable string_table;
BitReader bit_reader;

namespace {

const char bad_code[] = "TAVIK ABORT - bad code scanned, file may be corrupted.";

// The 16 bits of the data from bit `bit` on (bits beyond the code's width are
// dropped by the caller). A code of up to 12 bits starting at bit 7 of a byte
// reaches into the third byte.
inline uint16_t bits_at(const uint8_t* data, uint16_t bit)
{
    const uint8_t* p = data + (bit >> 3);
#if TAVIK_32_BIT_REGISTERS
    uint32_t window = p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
                      (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<uint16_t>(window >> (bit & 7));
#else
    uint16_t shift = static_cast<uint16_t>(bit & 7);
    uint16_t low = static_cast<uint16_t>(p[0] | (static_cast<uint16_t>(p[1]) << 8));
    uint16_t high = static_cast<uint16_t>(static_cast<uint16_t>(static_cast<uint16_t>(p[2]) << 8) << (8 - shift));
    return static_cast<uint16_t>((low >> shift) | high);
#endif
}

// Adds the entry for the code just read to the table, when it has room: the
// previous code's string followed by character c.
template <bool display>
inline void add_entry(StringTable& t, uint16_t entry, uint16_t previous, uint8_t c)
{
    uint16_t length_minus_one = static_cast<uint16_t>(t.length_minus_one[previous] + 1);
    t.length_minus_one[entry] = length_minus_one;
    t.first[entry] = t.first[previous];
    if (!display)
        return;
    uint16_t at = static_cast<uint16_t>(length_minus_one % string_block);
    if (at != 0) {
        // The previous string's last block, one character longer.
        t.prefix[entry] = t.prefix[previous];
        TAVIK_COPY_CONSTANT(t.block[entry], t.block[previous], string_block);
        t.block[entry][at] = c;
    } else {
        // A new block begins.
        t.prefix[entry] = previous;
        t.block[entry][0] = c;
    }
}

// Writes the string of code into destination, first character first; its
// last block may write up to string_block - 1 bytes past its end.
inline void spell(const StringTable& t, uint16_t code, uint8_t* destination)
{
    uint16_t length_minus_one = t.length_minus_one[code];
    uint8_t* d = destination + (length_minus_one - length_minus_one % string_block);
    for (uint16_t steps = static_cast<uint16_t>(length_minus_one / string_block);; --steps) {
        TAVIK_COPY_CONSTANT(d, t.block[code], string_block);
        if (steps == 0)
            return;
        d -= string_block;
        code = t.prefix[code];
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
                spell(t, code, t.spelled);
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
    StringTable& t = string_table;
    const uint16_t clear_code = t.clear_code;
    uint16_t next_code = t.next_code;
    uint16_t width = t.code_width;
    uint16_t growth_limit = t.growth_limit;
    uint16_t previous = t.previous_code;
    // Codes below `accepted` go the common way: roots and entries up to next
    // code, or none while the first code of a fresh table is awaited.
    uint16_t accepted = t.first_code ? 0 : static_cast<uint16_t>(next_code + 1);
    uint16_t bit = bit_reader.bit;
    // The data's bits; the next code's first bit lies among them (bit is
    // below 8 and count at least 1 whenever bit is above 0).
    const uint16_t bits = static_cast<uint16_t>(count * 8u);

    // The cursor's row: its column, the columns left in it minus one (65535
    // for a row of 65536), and the stretch the page shows.
    uint16_t x = cursor.x;
    uint16_t left_minus_one = 0;
    uint16_t shown_first = 0, shown_count = 0;
    if (display) {
        left_minus_one = static_cast<uint16_t>(image_row.row_end - x - 1);
        shown_first = image_row.shown_first;
        shown_count = image_row.shown_count;
    }

    while (static_cast<uint16_t>(bits - bit) >= width) {
        // The growth limit, 2^width - 1, is also the mask of a code's bits.
        uint16_t code = static_cast<uint16_t>(bits_at(data, bit) & growth_limit);
        bit = static_cast<uint16_t>(bit + width);
        // Roots and entries take one path, whichever comes: in a photo the
        // two alternate at random. The clear code, the end code, a code the
        // table does not hold and the first code of a fresh table are rare.
        if (((static_cast<uint16_t>(code - clear_code) <= 1) | (code >= accepted)) != 0) {
            if (code == clear_code) {
                next_code = static_cast<uint16_t>(clear_code + 2);
                width = static_cast<uint16_t>(t.minimum_code_size + 1);
                growth_limit = static_cast<uint16_t>((1u << width) - 1);
                accepted = 0;
                continue;
            }
            if (code == clear_code + 1) {
                t.ended = 1;
                break;
            }
            // A fresh table holds no entry yet, and no entry lies beyond
            // the one that this code's successor would add.
            if (accepted != 0 || code > clear_code)
                abort_bad_code(x);
            accepted = static_cast<uint16_t>(next_code + 1);
        } else if (next_code < string_table_size) {
            // The new entry: the previous string and this string's first
            // character, which for the very entry being added (a code equal
            // to next code) is the previous string's own.
            uint8_t c = t.first[code == next_code ? previous : code];
            add_entry<display>(t, next_code, previous, c);
            if (next_code == growth_limit && width < 12) {
                ++width;
                growth_limit = static_cast<uint16_t>(2 * growth_limit + 1);
            }
            ++next_code;
            ++accepted;
        }
        previous = code;
        if (!display)
            continue;

        uint16_t length_minus_one = t.length_minus_one[code];
        if (length_minus_one >= left_minus_one) {
            // The string reaches the end of the row, or runs on past it.
            cursor.x = x;
            place_string(code);
            x = cursor.x;
            left_minus_one = static_cast<uint16_t>(image_row.row_end - x - 1);
            shown_first = image_row.shown_first;
            shown_count = image_row.shown_count;
            continue;
        }
        // The string ends inside the row: wholly shown, wholly off the page,
        // or (at the ends of the shown stretch) in part.
        left_minus_one = static_cast<uint16_t>(left_minus_one - length_minus_one - 1);
        if (shown_count != 0) {
            uint16_t first = static_cast<uint16_t>(x - shown_first);
            uint16_t last = static_cast<uint16_t>(first + length_minus_one);
            if (last < shown_count && last >= first) {
                spell(t, code, image_row.level + x);
            } else if (first < shown_count || last < first) {
                cursor.x = x;
                place_string(code);
            }
        }
        x = static_cast<uint16_t>(x + length_minus_one + 1);
    }

    t.next_code = next_code;
    t.code_width = width;
    t.growth_limit = growth_limit;
    t.previous_code = previous;
    t.first_code = accepted == 0;
    bit_reader.bit = static_cast<uint16_t>(bit & 7);
    if (display) {
        cursor.x = x;
        cursor.screen_x = map_x(x);
    }
    return static_cast<uint16_t>(bit >> 3);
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
    clear_bytes(&bit_reader, sizeof bit_reader);
    clear_bytes(&string_table, sizeof string_table);
}
