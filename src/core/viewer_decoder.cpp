#include "viewer_decoder.h"

#include "common.h"
#include "finish.h"
#include "lzw.h"
#include "rows.h"

namespace {

const char bad_code[] = "TAVIK ABORT - bad code scanned, file may be corrupted.";

// The string table of the image being read. The entries need no clearing
// between images: each is written before it is read (the roots at the start
// of every image, the others as they are added).
struct ViewerDecoder {
    static LzwDecoder state;
};

}  // namespace

LzwDecoder ViewerDecoder::state;

void start_image_codes(uint8_t minimum_code_size)
{
    // A root's string is its colour index's grey level; indices of 256 and
    // more have none, and are never lit.
    start_codes(ViewerDecoder::state, minimum_code_size, colors.grey_level);
}

// Out of line, so that its per-code loops are laid out by the core's own
// build (each on a line of its own: CMakeLists.txt), wherever it is called.
TAVIK_NOINLINE int decode_codes(const uint8_t* data, uint16_t count, uint16_t& used)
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
        // Leniency RowDrawnBeforeBadCode: the card holds every pixel decoded
        // before the bad code, those of the row it cut short too, as it does
        // when an image ends inside a row.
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
