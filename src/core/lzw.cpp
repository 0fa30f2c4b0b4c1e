#include "lzw.h"

#include "common.h"
#include "finish.h"
#include "rows.h"

namespace {

const char bad_code[] = "TAVIK ABORT - bad code scanned, file may be corrupted.";

// The viewer's decoder: the string table of the image being read. The
// entries need no clearing between images: each is written before it is
// read (the roots at the start of every image, the others as they are
// added).
struct ViewerDecoder {
    static LzwDecoder state;
};

// The characters of roots 0 to 255 in a run: their grey levels.
const uint16_t colors_with_levels = 256;

}  // namespace

LzwDecoder ViewerDecoder::state;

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
        uint8_t c = i < colors_with_levels ? root_characters[i] : 0;
        d.length_minus_one[i] = 0;
        d.first[i] = c;
        d.block[i][0] = c;
    }
}

void start_image_codes(uint8_t minimum_code_size)
{
    // A root's string is its colour index's grey level; indices of 256 and
    // more have none, and are never lit.
    start_codes(ViewerDecoder::state, minimum_code_size, colors.grey_level);
}

int decode_codes(const uint8_t* data, uint16_t count, uint16_t& used)
{
    int result;
    if (options.print_mode) {
        NoStrings none;
        result = decode_stretch<ViewerDecoder>(none, data, count, used);
    } else {
        RowWriter row;
        result = decode_stretch<ViewerDecoder>(row, data, count, used);
    }
    if (result == codes_bad) {
        if (!options.print_mode)
            draw_row_so_far();
        finish(bad_code);
    }
    return result;
}

void reset_decoder()
{
    LzwDecoder& d = ViewerDecoder::state;
    d.minimum_code_size = 0;
    d.clear_code = 0;
    d.code_width = 0;
    d.growth_limit = 0;
    d.code_bound = 0;
    d.previous_code = 0;
    d.bit = 0;
}
