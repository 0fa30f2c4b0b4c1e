#include "lzw.h"

#include "common.h"

namespace {

// Roots that have a character of their own: those of colour indices 0 to 255.
const uint16_t roots_with_characters = 256;

}  // namespace

void start_codes(LzwDecoder& d, uint8_t minimum_code_size, const uint8_t* root_characters)
{
    d.minimum_code_size = minimum_code_size;
    d.clear_code = power_of_two(minimum_code_size);
    d.code_width = static_cast<uint16_t>(minimum_code_size + 1);
    d.growth_limit = static_cast<uint16_t>(power_of_two(d.code_width) - 1);
    // Leniency FreshTableEachImage: every image's codes start as after a
    // clear code, whatever the image before left: a fresh table, whose first
    // code must be a root. giflib, Wuffs and Go's reader do the same, and a
    // sound file whose images do not begin with a clear code (87a/muybr.gif
    // of the corpus) is drawn as they draw it; no string can then reach into
    // an earlier image's entries.
    d.code_bound = 0;
    d.previous_code = 0;
    d.bit = 0;
    for (uint16_t i = 0; i < d.clear_code; ++i) {
        // Leniency IndexAbove255Unlit: colour indices of 256 and more (code
        // sizes 9 to 11) have no colour map entry; their roots' character is
        // 0, which in the viewer is grey level 0, never lit.
        uint8_t c = i < roots_with_characters ? root_characters[i] : 0;
        d.length_minus_one[i] = 0;
        d.first[i] = c;
        d.block[i][0] = c;
    }
    d.length_minus_one[d.clear_code] = no_string;
    d.length_minus_one[d.clear_code + 1] = no_string;
}
