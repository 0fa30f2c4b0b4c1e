#include "scale.h"

#include "common.h"
#include "finish.h"
#include "hercules.h"

ScaleTables scale;

namespace {

// The least binary32 factor whose product with 1023 is no signed 32-bit
// number, of either sign (the bits of its magnitude): 2099202.25, the one
// after 2099202, as 2^31 / 1023 is 2099202.002. The products grow with the
// coordinate, so every factor from it on (infinity too) is out of range,
// and every one below it in range.
const uint32_t first_out_of_range = 0x4A002009u;

}  // namespace

// The factor is a binary32 value, sign x significand / 2^k, and entry i is
// i x significand / 2^k truncated toward zero: the product stepped along by
// adds of the factor's exact parts, its whole part and its fraction, whose
// carries go to the whole part. Only the low 16 bits of each entry are kept,
// so only those are stepped.
int fill_scale_map(int16_t* map, uint32_t factor)
{
    if ((factor & 0x7FFFFFFFu) >= first_out_of_range)
        return -1;
    const bool negative = (factor >> 31) != 0;
    const uint16_t exponent_field = static_cast<uint16_t>((factor >> 23) & 0xFF);
    uint32_t significand = factor & 0x7FFFFFu;
    int16_t k = 149;  // value = significand / 2^k: k is 2 or more, as the factor is below 2^22
    if (exponent_field != 0) {
        significand |= 0x800000u;
        k = static_cast<int16_t>(150 - exponent_field);
    }
    // 1023 x significand is below 2^34: from a k of 34 on every entry is 0,
    // as for a significand of 0.
    if (k > 33) {
        significand = 0;
        k = 33;
    }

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

// A factor below this in magnitude (32.0, bits of the magnitude) maps no
// coordinate beyond 32735: its map runs one way from 0, up or down, and no
// entry wraps past 32767.
const uint32_t binary32_32 = 0x42000000u;

// The stretch of image columns that reach the page on a scaled x axis: from
// the first column whose map entry lies on the page to the last one. Entry
// 0 is 0 for every factor, so the stretch begins there; its end is sought
// from the map's end, which for a map that runs one way is the shorter way
// (at once for a factor below 0.704, which keeps every entry on the page).
void find_page_columns()
{
    uint16_t last = scale_map_entries - 1;
    while (!on_page(scale.x_map[last]))
        --last;
    scale.page_first = 0;
    scale.page_count = static_cast<uint16_t>(last + 1);
    scale.page_one_way = (options.x_factor & 0x7FFFFFFFu) < binary32_32 ? 1 : 0;
}

// The first image row from which no row up to 65535 lies on the page: on a
// scaled y axis the one after the last map entry on the page (rows beyond
// the map lie off it).
void find_page_rows()
{
    if (!options.y_scaling) {
        scale.first_unshown_row = static_cast<uint16_t>(screen_lines);
        return;
    }
    uint16_t y = scale_map_entries;
    while (y != 0 && static_cast<uint16_t>(scale.y_map[y - 1]) >= static_cast<uint16_t>(screen_lines))
        --y;
    scale.first_unshown_row = y;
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
    if (!options.print_mode)
        find_page_rows();
}

void reset_scale_tables()
{
    clear_bytes(&scale, sizeof scale);
}
