#include "common.h"
#include "gif.h"
#include "platform.h"
#include "viewer_decoder.h"

namespace {

// Image data gathered at a time: whole sub-blocks, as many as fit.
const uint16_t data_capacity = 2048;

// The longest data sub-block: its length is one byte.
const uint16_t sub_block_max = 255;

// The image's data bytes, gathered over sub-blocks for the decoder: the
// bytes of a code not yet complete, then whole sub-blocks after them. Three
// more bytes, never part of the data, let the decoder read past its end.
// They need no clearing: only bytes read into them are decoded.
uint8_t data[data_capacity + 3];

}  // namespace

// Leniency CodesJoinedOverAnySubBlocks: the codes are one LSB-first bit
// stream across the sub-blocks, and a code may take its bits from any
// number of them (sub-blocks of one byte under codes wider than 8 bits), as
// Go's reader joins them. Whole sub-blocks are gathered while another one
// always fits, and decoded together; the bytes of a code that runs on past
// them stay for the next round. After the end code the rest is read, not
// decoded. (Leniency ShortReadEndsImage: any read that falls short ends the
// image, and what it delivered is dropped.)
void read_image_data()
{
    uint16_t count = 0;  // bytes held in data
    bool last = false;
    bool ended = false;  // the end code has been met
    while (!last) {
        while (count <= data_capacity - sub_block_max) {
            uint8_t length;
            if (platform_read_file(&length, 1) < 1 || length == 0 ||
                platform_read_file(data + count, length) < length) {
                last = true;
                break;
            }
            if (!ended)
                count = static_cast<uint16_t>(count + length);
        }
        if (count != 0 && !ended) {
            uint16_t used;
            ended = decode_codes(data, count, used) == codes_ended;
            count = static_cast<uint16_t>(count - used);
            for (uint16_t i = 0; i < count; ++i)
                data[i] = data[used + i];
        }
        if (ended)
            count = 0;
    }
}
