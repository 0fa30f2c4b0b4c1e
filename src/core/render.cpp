#include "render.h"

#include "common.h"
#include "hercules.h"
#include "platform.h"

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

ImageRow image_row;
Raster raster;

namespace {

// One map: the factor is a binary32 value, sign x significand x 2^exponent,
// and i x significand (at most 34 bits) is exact, so the product is formed
// and truncated toward zero in integers. Returns -1 when some product is not
// a signed 32-bit number.
int fill_map(int16_t* map, uint32_t factor)
{
    bool negative = (factor >> 31) != 0;
    int exponent_field = static_cast<int>((factor >> 23) & 0xFF);
    uint64_t significand = factor & 0x7FFFFF;
    if (exponent_field == 0xFF)
        return -1;  // infinite
    int shift;  // value = significand x 2^shift
    if (exponent_field == 0) {
        shift = -149;
    } else {
        significand |= 0x800000;
        shift = exponent_field - 150;
    }
    // Largest magnitude allowed: 2^31 - 1 above zero, 2^31 below.
    uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
    for (uint16_t i = 0; i < 1024; ++i) {
        uint64_t product = i * significand;
        uint64_t magnitude;
        if (shift >= 0) {
            if (product != 0 && (shift > 31 || product > (limit >> shift)))
                return -1;
            magnitude = product == 0 ? 0 : product << shift;  // a zero product may have any shift
        } else {
            magnitude = -shift >= 64 ? 0 : product >> -shift;
        }
        if (magnitude > limit)
            return -1;
        uint32_t t = static_cast<uint32_t>(magnitude);
        if (negative)
            t = 0u - t;
        map[i] = static_cast<int16_t>(static_cast<uint16_t>(t & 0xFFFF));
    }
    return 0;
}

const char scale_error[] = "TAVIK ABORT - scaling factor out of range.";

const uint16_t page_bytes = static_cast<uint16_t>(screen_columns / 8);

// The stretch of image columns that reach the page on a scaled x axis: from
// the first column whose map entry lies on the page to the last one. Columns
// between whose entries lie off the page are passed over one by one.
void find_scaled_columns()
{
    raster.scaled_first = 0;
    raster.scaled_count = 0;
    for (uint16_t i = 0; i < 1024; ++i) {
        if (static_cast<uint16_t>(scale.x_map[i]) >= static_cast<uint16_t>(screen_columns))
            continue;
        if (raster.scaled_count == 0)
            raster.scaled_first = i;
        raster.scaled_count = static_cast<uint16_t>(i + 1 - raster.scaled_first);
    }
}

// The cursor's row: where it ends, the stretch of it the page shows and its
// thresholds.
void set_up_row()
{
    ImageRow& row = image_row;
    row.row_end = static_cast<uint16_t>(frame.left + frame.width);
    row.all_shown = 0;
    if (static_cast<uint16_t>(cursor.screen_y) >= static_cast<uint16_t>(screen_lines)) {
        row.shown_first = 0;
        row.shown_count = 0;
        return;
    }
    if (options.x_scaling) {
        row.shown_first = raster.scaled_first;
        row.shown_count = raster.scaled_count;
    } else {
        row.shown_first = 0;
        row.shown_count = static_cast<uint16_t>(screen_columns);
    }
    // A row of 65536 columns (width 0) is wider than any stretch.
    uint16_t place = static_cast<uint16_t>(frame.left - row.shown_first);
    if (frame.width != 0 && frame.width <= row.shown_count && place <= row.shown_count - frame.width)
        row.all_shown = 1;
    for (uint16_t k = 0; k < 16; ++k)
        row.threshold[k] = static_cast<uint8_t>(dither_matrix[k][cursor.y & 15]);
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

// Image columns first to first + count - 1, all written and shown, to the
// card: each pixel lit when its grey level exceeds its threshold.
void draw_columns(uint16_t first, uint16_t count)
{
    const ImageRow& row = image_row;
    uint8_t* line = raster.line;
    if (count == 0)
        return;
    if (!options.x_scaling) {
        // Image columns are screen columns: eight pixels make a byte. The
        // bytes at both ends take only the pixels of the stretch.
        uint16_t last = static_cast<uint16_t>(first + count - 1);
        uint16_t first_byte = static_cast<uint16_t>(first >> 3);
        uint16_t bytes = static_cast<uint16_t>((last >> 3) - first_byte + 1);
        const uint8_t* level = row.level + 8 * first_byte;
        for (uint16_t b = 0; b < bytes; ++b) {
            line[b] = lit_byte(row.threshold + ((b + first_byte) & 1) * 8, level);
            level += 8;
        }
        line[0] = static_cast<uint8_t>(line[0] & (0xFF >> (first & 7)));
        line[bytes - 1] = static_cast<uint8_t>(line[bytes - 1] & (0xFF << (7 - (last & 7))));
        light_line_bytes(cursor.screen_y, first_byte, line, bytes);
        return;
    }
    // A scaled axis: each pixel to the screen column its map gives, where
    // two image columns may meet (lit if either is).
    uint16_t low = page_bytes, high = 0;
    for (uint16_t x = first; x != first + count; ++x) {
        uint16_t screen_x = static_cast<uint16_t>(scale.x_map[x]);
        if (screen_x >= static_cast<uint16_t>(screen_columns) || row.threshold[x & 15] >= row.level[x])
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
    const ImageRow& row = image_row;
    if (row.shown_count == 0 || written == 0)
        return;
    // Each shown column's place in the row, counted from the left edge.
    uint32_t place = static_cast<uint16_t>(row.shown_first - frame.left);
    uint32_t count = row.shown_count;
    uint32_t before_wrap = 65536u - place;  // shown columns before the places wrap to 0
    if (before_wrap >= count) {
        if (place < written)
            draw_columns(row.shown_first,
                         static_cast<uint16_t>(written - place < count ? written - place : count));
        return;
    }
    if (place < written)
        draw_columns(row.shown_first,
                     static_cast<uint16_t>(written - place < before_wrap ? written - place : before_wrap));
    uint32_t rest = count - before_wrap;  // from place 0 on: the row's left edge
    draw_columns(frame.left, static_cast<uint16_t>(written < rest ? written : rest));
}

}  // namespace

void build_scale_tables()
{
    if (options.x_scaling && fill_map(scale.x_map, options.x_factor) < 0)
        finish(scale_error);
    if (options.y_scaling && fill_map(scale.y_map, options.y_factor) < 0)
        finish(scale_error);
    if (options.x_scaling)
        find_scaled_columns();
}

void start_image_cursor()
{
    cursor.pass = 1;
    cursor.x = frame.left;
    cursor.screen_x = map_x(cursor.x);
    cursor.y = frame.top;
    cursor.screen_y = map_y(cursor.y);
    set_up_row();
}

void complete_row()
{
    // A row of width 0 holds 65536 pixels: every column once.
    draw_written(frame.width == 0 ? 65536u : frame.width);
    next_row();
}

void draw_partial_row()
{
    draw_written(static_cast<uint16_t>(cursor.x - frame.left));
}

void next_row()
{
    if (key_waiting())
        finish("");
    cursor.x = frame.left;
    cursor.screen_x = map_x(cursor.x);

    if (!frame.interlaced) {
        cursor.y = static_cast<uint16_t>(cursor.y + 1);
    } else {
        // Rows 0, 8, 16, ..., then 4, 12, ..., then 2, 6, ..., then 1, 3, ...
        static const uint8_t step[5] = {0, 8, 8, 4, 2};
        static const uint8_t next_start[5] = {0, 4, 2, 1, 0};
        int16_t end = static_cast<int16_t>(frame.top + frame.height);
        cursor.y = static_cast<uint16_t>(cursor.y + step[cursor.pass]);
        while (cursor.pass < 4 && static_cast<int16_t>(cursor.y) >= end) {
            cursor.y = static_cast<uint16_t>(frame.top + next_start[cursor.pass]);
            ++cursor.pass;
        }
    }
    cursor.screen_y = map_y(cursor.y);
    set_up_row();
}

void reset_raster()
{
    clear_bytes(&image_row, sizeof image_row);
    clear_bytes(&raster, sizeof raster);
}
