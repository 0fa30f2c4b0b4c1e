#include "common.h"

ViewerOptions options;
ScreenDescriptor screen;
ColorTables colors;
ImageFrame frame;
PixelCursor cursor;
ScaleTables scale;

uint16_t power_of_two(uint16_t n)
{
    uint16_t result = 1;
    for (uint16_t i = 0; i < n && result != 0; ++i)
        result = static_cast<uint16_t>(result * 2);
    return result;
}

void reset_common_records()
{
    options = ViewerOptions{};
    screen = ScreenDescriptor{};
    colors = ColorTables{};
    frame = ImageFrame{};
    cursor = PixelCursor{};
    scale = ScaleTables{};
}
