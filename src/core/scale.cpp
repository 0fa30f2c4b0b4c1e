#include "scale.h"

#include "common.h"
#include "finish.h"
#include "hercules.h"

ScaleTables scale;

namespace {

// The largest magnitude a map entry may have: a signed 32-bit number, 2^31 - 1
// above zero, 2^31 below.
const uint32_t largest_above_zero = 0x7FFFFFFFu;
const uint32_t largest_below_zero = 0x80000000u;

}  // namespace

// The factor is a binary32 value, sign x significand / 2^k, and entry i is
// i x significand / 2^k truncated toward zero. The products grow with i, so
// the last, at i = 1023 (at most 34 bits before the shift), is the one that
// can leave the signed 32-bit range, tested once. The entries themselves are
// the product stepped along by adds of the factor's exact parts: its whole
// part, and its fraction as the 32 bits below the point and a 33rd bit,
// which a k of 33 has; the fraction's carries go to the whole part. Only
// the low 16 bits of each entry are kept, so only those are stepped.
int fill_scale_map(int16_t* map, uint32_t factor)
{
    const bool negative = (factor >> 31) != 0;
    const uint16_t exponent_field = static_cast<uint16_t>((factor >> 23) & 0xFF);
    uint32_t significand = factor & 0x7FFFFFu;
    if (exponent_field == 0xFF)
        return -1;  // infinite
    int16_t k = 149;  // value = significand / 2^k
    if (exponent_field != 0) {
        significand |= 0x800000u;
        k = static_cast<int16_t>(150 - exponent_field);
    }
    // 1023 x significand is below 2^34: from a k of 34 on every entry is 0.
    if (significand == 0 || k >= 34) {
        for (uint16_t i = 0; i < scale_map_entries; ++i)
            map[i] = 0;
        return 0;
    }
    // A k of 0 or less is a factor of 2^23 or more: 1023 times it is beyond
    // the range.
    if (k <= 0)
        return -1;
    uint64_t largest = (static_cast<uint64_t>(scale_map_entries - 1) * significand) >> k;
    if (largest > (negative ? largest_below_zero : largest_above_zero))
        return -1;

    // The steps, as fixed-point numbers with 32 bits below the point: the
    // whole part above, the fraction's 32 bits below (k up to 32), or for a
    // k of 33 its upper 32 of 33 bits. An odd 33rd bit adds half a unit a
    // step: a whole one at every second step, to an even i. The number is
    // kept in two parts, so that no part needs more than 32 bits: the low 16
    // bits of the whole part with the fraction's upper 16 (upper), and the
    // fraction's lower 16 (lower), whose carries go into upper.
    const uint32_t whole_step = k < 24 ? significand >> k : 0;
    const uint32_t fraction_bits = k < 32 ? significand & ((static_cast<uint32_t>(1) << k) - 1) : significand;
    const uint32_t fraction_step = k <= 32 ? fraction_bits << (32 - k) : fraction_bits >> 1;
    const uint32_t upper_step = whole_step << 16 | fraction_step >> 16;
    const uint16_t lower_to_odd = static_cast<uint16_t>(fraction_step);
    const uint16_t lower_to_even = static_cast<uint16_t>(lower_to_odd + (k == 33 ? (fraction_bits & 1) : 0));
    const uint32_t upper_to_even = upper_step + (lower_to_even < lower_to_odd ? 1 : 0);
    // A negative factor's entries are the magnitude's low 16 bits negated:
    // (w ^ flip) - flip is -w when flip is all ones, w when it is 0.
    const uint16_t flip = negative ? 0xFFFFu : 0;
    uint32_t upper = 0;  // i x factor's magnitude: the low 16 bits of its whole part, 16 bits of fraction
    uint16_t lower = 0;  // the next 16 bits of its fraction
    int16_t* entry = map;
    for (uint16_t pairs = scale_map_entries / 2; pairs != 0; --pairs) {
        entry[0] = static_cast<int16_t>(static_cast<uint16_t>((static_cast<uint16_t>(upper >> 16) ^ flip) - flip));
        lower = static_cast<uint16_t>(lower + lower_to_odd);
        upper += upper_step;
        if (lower < lower_to_odd)
            ++upper;
        entry[1] = static_cast<int16_t>(static_cast<uint16_t>((static_cast<uint16_t>(upper >> 16) ^ flip) - flip));
        lower = static_cast<uint16_t>(lower + lower_to_even);
        upper += upper_to_even;
        if (lower < lower_to_even)
            ++upper;
        entry += 2;
    }
    return 0;
}

namespace {

const char scale_error[] = "TAVIK ABORT - scaling factor out of range.";

inline bool on_page(int16_t screen_x)
{
    return static_cast<uint16_t>(screen_x) < static_cast<uint16_t>(screen_columns);
}

// A factor below this in magnitude (32.0) maps no coordinate beyond 32735:
// its map runs one way from 0, and no entry wraps past 32767.
const uint32_t binary32_magnitude_bits = 0x7FFFFFFFu;
const uint32_t binary32_32 = 0x42000000u;

// The stretch of image columns that reach the page on a scaled x axis: from
// the first column whose map entry lies on the page to the last one.
void find_page_columns()
{
    scale.page_first = 0;
    scale.page_count = 0;
    scale.page_one_way = 0;
    if ((options.x_factor & binary32_magnitude_bits) < binary32_32) {
        // The map runs up from 0, or down, off the page at once: the
        // columns on the page are those before the first one off it, found
        // by halving (entries below `on` are on the page, from `off` on
        // they are not).
        uint16_t on = 1, off = scale_map_entries;
        while (on < off) {
            uint16_t middle = static_cast<uint16_t>((on + off) / 2);
            if (on_page(scale.x_map[middle]))
                on = static_cast<uint16_t>(middle + 1);
            else
                off = middle;
        }
        scale.page_count = on;
        scale.page_one_way = 1;
        return;
    }
    for (uint16_t i = 0; i < scale_map_entries; ++i) {
        if (!on_page(scale.x_map[i]))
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
    if (options.x_scaling && fill_scale_map(scale.x_map, options.x_factor) < 0)
        finish(scale_error);
    if (options.y_scaling && fill_scale_map(scale.y_map, options.y_factor) < 0)
        finish(scale_error);
    if (options.x_scaling)
        find_page_columns();
}

void reset_scale_tables()
{
    clear_bytes(&scale, sizeof scale);
}
