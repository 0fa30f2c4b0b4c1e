#include "scale.h"

#include "common.h"
#include "finish.h"
#include "hercules.h"

ScaleTables scale;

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
    for (uint16_t i = 0; i < scale_map_entries; ++i) {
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

// The stretch of image columns that reach the page on a scaled x axis: from
// the first column whose map entry lies on the page to the last one.
void find_page_columns()
{
    scale.page_first = 0;
    scale.page_count = 0;
    for (uint16_t i = 0; i < scale_map_entries; ++i) {
        if (static_cast<uint16_t>(scale.x_map[i]) >= static_cast<uint16_t>(screen_columns))
            continue;
        if (scale.page_count == 0)
            scale.page_first = i;
        scale.page_count = static_cast<uint16_t>(i + 1 - scale.page_first);
    }
}

}  // namespace

// Leniency FactorOutOfRange: a factor some product of which is no signed
// 32-bit number has no truncated product (nor has an infinite one); the run
// ends with its message before graphics mode is entered, in print mode
// after the file's parameters.
void build_scale_tables()
{
    if (options.x_scaling && fill_map(scale.x_map, options.x_factor) < 0)
        finish(scale_error);
    if (options.y_scaling && fill_map(scale.y_map, options.y_factor) < 0)
        finish(scale_error);
    if (options.x_scaling)
        find_page_columns();
}

void reset_scale_tables()
{
    clear_bytes(&scale, sizeof scale);
}
