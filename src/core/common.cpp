#include "common.h"

ViewerOptions options;
ScreenDescriptor screen;
ColorTables colors;
ImageFrame frame;
PixelCursor cursor;

namespace {

const uint32_t binary32_one = 0x3F800000u;  // 1.0

}  // namespace

uint16_t power_of_two(uint16_t n)
{
    uint16_t result = 1;
    for (uint16_t i = 0; i < n && result != 0; ++i)
        result = static_cast<uint16_t>(result * 2);
    return result;
}

void clear_bytes(void* start, uint16_t size)
{
#if TAVIK_HAS_CLEAR_BYTES
    tavik_clear_bytes(start, size);
#else
    uint8_t* p = static_cast<uint8_t*>(start);
    for (uint16_t i = 0; i < size; ++i)
        p[i] = 0;
#endif
}

void reset_common_records()
{
    clear_bytes(&options, sizeof options);
    options.x_factor = binary32_one;
    options.y_factor = binary32_one;
    clear_bytes(&screen, sizeof screen);
    clear_bytes(&colors, sizeof colors);
    clear_bytes(&frame, sizeof frame);
    clear_bytes(&cursor, sizeof cursor);
}
