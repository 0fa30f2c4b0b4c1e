#include "common.h"

#include "hercules.h"

ViewerOptions options;
ScreenDescriptor screen;
ColorTables colors;
ImageFrame frame;
PixelCursor cursor;
ScaleTables scale;

namespace {

const uint32_t binary32_one = 0x3F800000u;  // 1.0

// The trademark notice that ends every run through finish.
const char trademark_notice[] =
    "\n"
    "\t     GIF and 'Graphics Interchange Format'\n"
    "\tare trademarks (tm) of CompuServe Incorporated,\n"
    "\t            an H&R Block Company.\n";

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
    uint8_t* p = static_cast<uint8_t*>(start);
    for (uint16_t i = 0; i < size; ++i)
        p[i] = 0;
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
    cursor.pass = 1;
    clear_bytes(&scale, sizeof scale);
}

uint16_t read_file(void* destination, uint16_t count)
{
    return platform_read_file(destination, count);
}

void finish(const char* message)
{
    if (!options.print_mode)
        leave_graphics_mode();
    if (message[0] != '\0')
        platform_print("%s\n", message);
    platform_print("%s", trademark_notice);
    platform_exit(message[0] != '\0' ? 1 : 0);
}
