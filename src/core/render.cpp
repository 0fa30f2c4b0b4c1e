#include "render.h"

#include "common.h"
#include "driver.h"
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

}  // namespace

void build_scale_tables()
{
    if (options.x_scaling && fill_map(scale.x_map, options.x_factor) < 0)
        finish(scale_error);
    if (options.y_scaling && fill_map(scale.y_map, options.y_factor) < 0)
        finish(scale_error);
}

void start_image_cursor()
{
    cursor.pass = 1;
    cursor.x = frame.left;
    cursor.screen_x = map_x(cursor.x);
    cursor.y = frame.top;
    cursor.screen_y = map_y(cursor.y);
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
}
