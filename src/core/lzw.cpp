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
    d.code_bound = 0;
    d.previous_code = 0;
    d.bit = 0;
    for (uint16_t i = 0; i < d.clear_code; ++i) {
        uint8_t c = i < roots_with_characters ? root_characters[i] : 0;
        d.length_minus_one[i] = 0;
        d.first[i] = c;
        d.block[i][0] = c;
    }
}
