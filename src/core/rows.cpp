#include "rows.h"

#include "common.h"
#include "finish.h"
#include "hercules.h"
#include "platform.h"
#include "scale.h"

// Rows by x & 15, columns by y & 15. The table is data, not a formula: some
// thresholds occur twice and others not at all.
const uint16_t dither_matrix[16][16] = {
    {0, 128, 32, 160, 8, 136, 40, 168, 2, 130, 34, 162, 10, 138, 42, 170},
    {192, 64, 224, 96, 200, 72, 232, 104, 194, 66, 226, 98, 202, 74, 234, 106},
    {48, 176, 16, 144, 56, 184, 24, 152, 50, 178, 18, 146, 58, 186, 26, 155},
    {240, 112, 208, 80, 248, 120, 216, 88, 242, 114, 210, 82, 250, 122, 218, 90},
    {12, 140, 44, 172, 4, 132, 36, 164, 14, 142, 46, 174, 6, 134, 38, 166},
    {204, 76, 236, 108, 196, 68, 228, 100, 206, 78, 238, 110, 198, 70, 230, 102},
    {60, 188, 28, 136, 52, 180, 20, 128, 62, 190, 30, 138, 54, 182, 22, 130},
    {252, 124, 220, 92, 244, 116, 212, 84, 254, 126, 222, 94, 246, 118, 214, 86},
    {3, 131, 35, 163, 11, 139, 43, 171, 1, 129, 33, 161, 9, 137, 41, 169},
    {195, 67, 227, 99, 203, 75, 235, 107, 193, 65, 225, 97, 201, 73, 233, 105},
    {51, 179, 19, 147, 59, 187, 27, 155, 49, 177, 17, 145, 57, 185, 25, 154},
    {243, 115, 211, 83, 251, 123, 219, 91, 241, 113, 209, 81, 249, 121, 217, 89},
    {15, 143, 47, 175, 7, 135, 39, 167, 13, 141, 45, 173, 5, 133, 37, 165},
    {207, 79, 239, 111, 199, 71, 231, 103, 205, 77, 237, 109, 197, 69, 229, 101},
    {63, 191, 31, 139, 55, 183, 23, 131, 61, 189, 29, 137, 53, 181, 21, 129},
    {255, 127, 220, 95, 247, 119, 215, 87, 253, 125, 221, 93, 245, 117, 213, 85},
};

namespace {

// Image columns a row can hold: the scaled axis's map entries.
const uint16_t row_columns = scale_map_entries;

// A row stretched by a one-way x map is drawn by whole stretches of image
// columns (lit_stretch): by the platform's own drawing where it has one
// (TAVIK_HAS_LIT_STRETCH, portable.h), else by the core's where registers
// hold 32 bits. Elsewhere each pixel goes to its screen column on its own,
// as for a map that wraps.
#define TAVIK_CORE_LIT_STRETCH (!TAVIK_HAS_LIT_STRETCH && TAVIK_32_BIT_REGISTERS)

// The screen columns a stretched row is put together in at a time.
const uint16_t stretch_word_bits = 32;

// The passes of an interlaced image, in order: each takes the rows from its
// start on, counted from the image's top, in its steps. Rows 0, 8, 16, ...,
// then 4, 12, ..., then 2, 6, ..., then 1, 3, ...
struct InterlacePass {
    uint8_t start;
    uint8_t step;
};
const InterlacePass interlace_passes[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
const uint16_t last_interlace_pass = sizeof interlace_passes / sizeof interlace_passes[0] - 1;

// The image row being drawn, by image column: what the writer fills, where
// the page shows it, and the bytes it becomes.
struct ImageRow {
    // Grey level of the pixel at each image column, valid from the row's left
    // edge up to the cursor within the shown stretch. The decoder writes
    // whole blocks of a string's characters, so up to string_block - 1
    // columns past a string's end take stray values until the next string
    // writes them (row_overrun past a run).
    uint8_t level[row_columns + row_overrun];
    uint16_t row_end;      // left + width: the column at which each row ends (wraps)
    uint16_t shown_first;  // the stretch of image columns the page shows: its first
    uint16_t shown_count;  // and how many (0: the row is off the page), at most 1024
    uint16_t all_shown;    // 1: every column of the row lies in the shown stretch
    const uint8_t* threshold;  // the row's 16 dither thresholds, by x & 15 (in thresholds_by_y)
    uint8_t line[line_bytes];  // a scan line's bytes being put together; zero between uses
};

ImageRow image_row;

// The dither thresholds again, as bytes by y & 15 and then x & 15, so that
// a row's 16 lie together; copied from dither_matrix at the start of a run.
uint8_t thresholds_by_y[16][16];

// A string written out whole, to be placed in pieces: the longest string,
// and room for the stray characters of its last block. It needs no
// clearing: only characters written into it are placed.
uint8_t whole_string[4096 + string_block];

// The cursor's row: where it ends, the stretch of it the page shows and its
// thresholds.
void set_up_row()
{
    image_row.row_end = static_cast<uint16_t>(frame.left + frame.width);
    image_row.all_shown = 0;
    if (static_cast<uint16_t>(cursor.screen_y) >= static_cast<uint16_t>(screen_lines)) {
        image_row.shown_first = 0;
        image_row.shown_count = 0;
        return;
    }
    if (options.x_scaling) {
        image_row.shown_first = scale.page_first;
        image_row.shown_count = scale.page_count;
    } else {
        image_row.shown_first = 0;
        image_row.shown_count = static_cast<uint16_t>(screen_columns);
    }
    // A row of 65536 columns (width 0) is wider than any stretch.
    uint16_t place = static_cast<uint16_t>(frame.left - image_row.shown_first);
    if (frame.width != 0 && frame.width <= image_row.shown_count && place <= image_row.shown_count - frame.width)
        image_row.all_shown = 1;
    image_row.threshold = thresholds_by_y[cursor.y & 15];
}

// The byte of eight pixels with these grey levels and thresholds: bit 7,
// the leftmost pixel, set when the first is lit, and so on.
inline uint8_t lit_byte(const uint8_t* threshold, const uint8_t* level)
{
    uint8_t bits = 0;
    if (threshold[0] < level[0])
        bits |= 0x80;
    if (threshold[1] < level[1])
        bits |= 0x40;
    if (threshold[2] < level[2])
        bits |= 0x20;
    if (threshold[3] < level[3])
        bits |= 0x10;
    if (threshold[4] < level[4])
        bits |= 0x08;
    if (threshold[5] < level[5])
        bits |= 0x04;
    if (threshold[6] < level[6])
        bits |= 0x02;
    if (threshold[7] < level[7])
        bits |= 0x01;
    return bits;
}

#if TAVIK_HAS_LIT_STRETCH || TAVIK_CORE_LIT_STRETCH
// 1 once the drawing of stretched rows is prepared for the run (at its first
// image in display mode whose x map runs one way).
uint16_t stretch_prepared;
#endif

#if TAVIK_CORE_LIT_STRETCH
// What the core draws a stretched row with, made at the first image of a
// display run whose x map runs one way: the thresholds along whole rows,
// and, derived from the map, for each image column of the page's stretch
// its screen column as a bit of the word of 32 screen columns it lies in,
// and for each word the first image column whose screen column lies in it
// or beyond.
struct StretchTables {
    uint8_t threshold[16][row_columns];  // [y & 15][x]
    uint32_t bit[row_columns];           // 1 << (31 - (map[x] & 31))
    uint16_t word_first[screen_columns / stretch_word_bits + 2];
};

StretchTables stretch_tables;

void prepare_stretch_tables()
{
    for (uint16_t y = 0; y < 16; ++y)
        for (uint16_t x = 0; x < row_columns; x = static_cast<uint16_t>(x + 16))
            TAVIK_COPY_CONSTANT(stretch_tables.threshold[y] + x, thresholds_by_y[y], 16);
    uint16_t word = 0;
    for (uint16_t x = 0; x < scale.page_count; ++x) {
        const uint16_t column = static_cast<uint16_t>(scale.x_map[x]);
        stretch_tables.bit[x] = static_cast<uint32_t>(1) << (stretch_word_bits - 1 - column % stretch_word_bits);
        while (word <= column / stretch_word_bits)
            stretch_tables.word_first[word++] = x;
    }
    while (word < sizeof stretch_tables.word_first / sizeof stretch_tables.word_first[0])
        stretch_tables.word_first[word++] = scale.page_count;
}

// Lights in a scan line the screen columns that image columns first to
// first + count - 1 of the cursor's row reach on a scaled x axis, as a
// platform's tavik_lit_stretch would (portable.h): an image column whose
// grey level exceeds its threshold lights the screen column its map entry
// gives, and two image columns meeting on one screen column light it if
// either is lit. The image columns lie in the page's stretch, whose map
// entries all lie on the page and never run down. The bits are ORed into
// line, whose bytes are zero when it is called.
//
// A word of screen columns at a time: each lit image column of those whose
// screen columns lie in the word ORs its bit in (the compiler does many at
// once), and the word goes into the line, its first screen column at its
// top bit.
inline void lit_stretch(uint8_t* line, uint16_t first, uint16_t count)
{
    const uint8_t* level = image_row.level;
    const uint8_t* threshold = stretch_tables.threshold[cursor.y & 15];
    const uint32_t* bit = stretch_tables.bit;
    const uint16_t end = static_cast<uint16_t>(first + count);
    uint16_t x = first;
    for (uint16_t word = static_cast<uint16_t>(scale.x_map[first] / stretch_word_bits); x != end; ++word) {
        uint16_t word_end = stretch_tables.word_first[word + 1];
        if (word_end > end)
            word_end = end;
        uint32_t bits = 0;
        for (; x < word_end; ++x)
            bits |= bit[x] & (0u - (threshold[x] < level[x] ? 1u : 0u));
        // The line's last word holds its last 2 bytes (90 is no multiple of 4).
        const uint16_t at = static_cast<uint16_t>(word * (stretch_word_bits / 8));
        for (uint16_t b = 0; b < stretch_word_bits / 8 && at + b < line_bytes; ++b)
            line[at + b] = static_cast<uint8_t>(line[at + b] | bits >> (stretch_word_bits - 8 - 8 * b));
    }
}
#endif

// Image columns first to first + count - 1, all written and shown, to the
// card: each pixel lit when its grey level exceeds its threshold.
void draw_columns(uint16_t first, uint16_t count)
{
    uint8_t* line = image_row.line;
    if (count == 0)
        return;
    if (!options.x_scaling) {
        // Image columns are screen columns: eight pixels make a byte. The
        // bytes at both ends take only the pixels of the stretch.
        uint16_t last = static_cast<uint16_t>(first + count - 1);
        uint16_t first_byte = static_cast<uint16_t>(first >> 3);
        uint16_t bytes = static_cast<uint16_t>((last >> 3) - first_byte + 1);
        const uint8_t* level = image_row.level + 8 * first_byte;
#if TAVIK_HAS_LIT_BYTES
        tavik_lit_bytes(line, level, image_row.threshold, bytes, first_byte & 1);
#else
        for (uint16_t b = 0; b < bytes; ++b) {
            line[b] = lit_byte(image_row.threshold + ((b + first_byte) & 1) * 8, level);
            level += 8;
        }
#endif
        line[0] = static_cast<uint8_t>(line[0] & (0xFF >> (first & 7)));
        line[bytes - 1] = static_cast<uint8_t>(line[bytes - 1] & (0xFF << (7 - (last & 7))));
        light_line_bytes(cursor.screen_y, first_byte, line, bytes);
        return;
    }
#if TAVIK_HAS_LIT_STRETCH || TAVIK_CORE_LIT_STRETCH
    if (scale.page_one_way) {
#if TAVIK_HAS_LIT_STRETCH
        // The platform says which bytes of the line it may have set.
        const uint16_t bytes =
            tavik_lit_stretch(line, image_row.level, image_row.threshold, scale.x_map, first, count);
        const uint16_t low = static_cast<uint16_t>(bytes & 0xFF);
        const uint16_t high = static_cast<uint16_t>(bytes >> 8);
#else
        // The screen columns run up from the stretch's first to its last,
        // all on the page.
        const uint16_t low = static_cast<uint16_t>(scale.x_map[first] >> 3);
        const uint16_t high = static_cast<uint16_t>(scale.x_map[first + count - 1] >> 3);
        lit_stretch(line, first, count);
#endif
        light_line_bytes(cursor.screen_y, low, line + low, static_cast<uint16_t>(high - low + 1));
        clear_bytes(line + low, static_cast<uint16_t>(high - low + 1));
        return;
    }
#endif
    // A map that wraps (and any map where no stretch drawing serves): each
    // pixel to the screen column its map gives, where two image columns may
    // meet (lit if either is), and only when that lies on the page.
    uint16_t low = line_bytes, high = 0;
    for (uint16_t x = first; x != first + count; ++x) {
        uint16_t screen_x = static_cast<uint16_t>(scale.x_map[x]);
        if (screen_x >= static_cast<uint16_t>(screen_columns) || image_row.threshold[x & 15] >= image_row.level[x])
            continue;
        uint16_t b = static_cast<uint16_t>(screen_x >> 3);
        line[b] = static_cast<uint8_t>(line[b] | (0x80 >> (screen_x & 7)));
        if (b < low)
            low = b;
        if (b > high)
            high = b;
    }
    if (low > high)
        return;
    light_line_bytes(cursor.screen_y, low, line + low, static_cast<uint16_t>(high - low + 1));
    clear_bytes(line + low, static_cast<uint16_t>(high - low + 1));
}

// The row's first written pixels, from its left edge on, to the card: the
// part of them in the shown stretch, which is one piece or, where the row's
// columns wrap round past 65535, two.
void draw_written(uint32_t written)
{
    if (image_row.shown_count == 0 || written == 0)
        return;
    if (image_row.shown_first == frame.left) {
        // The stretch begins at the row's left edge (the common case).
        uint16_t count = image_row.shown_count;
        draw_columns(image_row.shown_first, written < count ? static_cast<uint16_t>(written) : count);
        return;
    }
    // Each shown column's place in the row, counted from the left edge.
    uint32_t place = static_cast<uint16_t>(image_row.shown_first - frame.left);
    uint32_t count = image_row.shown_count;
    uint32_t before_wrap = 65536u - place;  // shown columns before the places wrap to 0
    if (before_wrap >= count) {
        if (place < written)
            draw_columns(image_row.shown_first,
                         static_cast<uint16_t>(written - place < count ? written - place : count));
        return;
    }
    if (place < written)
        draw_columns(image_row.shown_first,
                     static_cast<uint16_t>(written - place < before_wrap ? written - place : before_wrap));
    uint32_t rest = count - before_wrap;  // from place 0 on: the row's left edge
    draw_columns(frame.left, static_cast<uint16_t>(written < rest ? written : rest));
}

// A waiting key ends the run; else the cursor goes to the left edge of the
// next row, or of the first row of the next interlace pass, and that row is
// set up.
void next_row()
{
    if (key_waiting())
        finish("");
    cursor.x = frame.left;

    if (!frame.interlaced) {
        cursor.y = static_cast<uint16_t>(cursor.y + 1);
    } else {
        // A pass ends when its step reaches the image's bottom (signed) or
        // beyond, and one whose first row lies there has no rows: the next
        // begins. The last has no end: its rows go on below the image.
        int16_t end = static_cast<int16_t>(frame.top + frame.height);
        cursor.y = static_cast<uint16_t>(cursor.y + interlace_passes[cursor.pass].step);
        while (cursor.pass < last_interlace_pass && static_cast<int16_t>(cursor.y) >= end) {
            ++cursor.pass;
            cursor.y = static_cast<uint16_t>(frame.top + interlace_passes[cursor.pass].start);
        }
    }
    cursor.screen_y = map_y(cursor.y);
    set_up_row();
}

// The cursor has reached the end of its row (cursor.x is the row's end):
// the row goes to the card, then a waiting key ends the run, else the cursor
// goes to the left edge of the next row (next_row).
void complete_row()
{
    // A row of width 0 holds 65536 pixels: every column once.
    draw_written(frame.width == 0 ? 65536u : frame.width);
    next_row();
}

}  // namespace

bool rows_ahead_unshown()
{
    // A string placed from the cursor's row on reaches at most this many
    // rows further (a row of one column each), which must end short of
    // where y wraps round to 0 (the last pass steps 2 rows at a time).
    uint16_t reach = string_table_size + row_overrun + 1;
    if (frame.interlaced) {
        if (cursor.pass != last_interlace_pass)
            return false;
        reach = static_cast<uint16_t>(2 * reach);
    }
    return cursor.y >= scale.first_unshown_row && cursor.y <= static_cast<uint16_t>(0xFFFFu - reach);
}

void start_image_cursor()
{
#if TAVIK_HAS_LIT_STRETCH || TAVIK_CORE_LIT_STRETCH
    if (options.x_scaling && scale.page_one_way && !options.print_mode && !stretch_prepared) {
#if TAVIK_HAS_LIT_STRETCH
        tavik_prepare_stretch(scale.x_map, scale.page_count, image_row.line);
#else
        prepare_stretch_tables();
#endif
        stretch_prepared = 1;
    }
#endif
    cursor.pass = 0;
    cursor.x = frame.left;
    cursor.y = frame.top;
    cursor.screen_y = map_y(cursor.y);
    set_up_row();
}

void draw_row_so_far()
{
    draw_written(static_cast<uint16_t>(cursor.x - frame.left));
}

void RowWriter::take_row()
{
    level_ = image_row.level;
    last_column_ = static_cast<uint16_t>(image_row.row_end - 1);
    columns_left_ = static_cast<uint16_t>(last_column_ - cursor.x);
    shown_last_ = static_cast<uint16_t>(last_column_ - image_row.shown_first);
    shown_count_ = image_row.shown_count;
    all_shown_ = image_row.all_shown != 0;
}

// Out of line: inlined into the decoder's per-code loop, its own values
// would take the registers that the loop's are kept in.
TAVIK_NOINLINE RowWriter place_pieces(RowWriter writer, StringWriter write, uint16_t code, uint16_t length_minus_one)
{
    writer.place_pieces(write, code, length_minus_one);
    return writer;
}

void RowWriter::place_pieces(StringWriter write, uint16_t code, uint16_t length_minus_one)
{
    stop();
    bool written = false;
    uint16_t length = static_cast<uint16_t>(length_minus_one + 1);
    uint16_t done = 0;  // characters placed
    while (done < length) {
        uint16_t x = cursor.x;
        uint16_t room = static_cast<uint16_t>(image_row.row_end - x);  // 0: 65536
        uint16_t n = static_cast<uint16_t>(length - done);
        bool ends_row = room != 0 && room <= n;
        if (ends_row)
            n = room;
        // The piece's characters k = 0 to n - 1 go to columns x + k; those in
        // the shown stretch are written, from k = from to k = to - 1.
        uint16_t offset = static_cast<uint16_t>(x - image_row.shown_first);
        uint16_t from = 0, to = 0;
        if (offset < image_row.shown_count) {
            to = static_cast<uint16_t>(image_row.shown_count - offset < n ? image_row.shown_count - offset : n);
        } else {
            uint16_t before_stretch = static_cast<uint16_t>(0u - offset);  // columns up to the stretch
            if (before_stretch < n) {
                from = before_stretch;
                to = static_cast<uint16_t>(n - from < image_row.shown_count ? n : from + image_row.shown_count);
            }
        }
        if (from < to && !written) {
            write(code, length_minus_one, whole_string);
            written = true;
        }
        // (The shown columns lie within the row's 1024: no index wraps.)
#if TAVIK_HAS_COPY_BYTES
        tavik_copy_bytes(image_row.level + static_cast<uint16_t>(x + from), whole_string + done + from,
                         static_cast<uint16_t>(to - from));
#else
        for (uint16_t k = from; k < to; ++k)
            image_row.level[static_cast<uint16_t>(x + k)] = whole_string[done + k];
#endif
        done = static_cast<uint16_t>(done + n);
        cursor.x = static_cast<uint16_t>(x + n);
        if (ends_row)
            complete_row();
    }
    take_row();
}

uint8_t* unshown_room()
{
    return whole_string;
}

void reset_rows()
{
    clear_bytes(&image_row, sizeof image_row);
#if TAVIK_HAS_LIT_STRETCH || TAVIK_CORE_LIT_STRETCH
    stretch_prepared = 0;
#endif
    for (uint16_t x = 0; x < 16; ++x)
        for (uint16_t y = 0; y < 16; ++y)
            thresholds_by_y[y][x] = static_cast<uint8_t>(dither_matrix[x][y]);
}
