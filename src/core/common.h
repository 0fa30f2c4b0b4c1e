// The records the viewer's subsystems share, and power_of_two. All state of a
// run lives in fixed records (these, the coordinate maps, and the private
// records of the image reader, the LZW decoder and the rows); nothing is
// allocated. The records are filled by the driver (options), the GIF reader
// (screen, colours, image frame) and the pixel placement (cursor), and read
// by whoever needs them.
#ifndef TAVIK_COMMON_H
#define TAVIK_COMMON_H

#include <stdint.h>

#include "platform.h"
#include "portable.h"

// How many of a string's characters each entry of the LZW string table
// keeps: more make long strings quicker to write out and the table larger
// (4096 bytes each). A program that lives in one 64 KiB segment keeps few.
#ifndef TAVIK_STRING_BLOCK
#define TAVIK_STRING_BLOCK 8
#endif

// Characters of a string in each entry of the LZW string table, and so the
// most a string's last block writes past its end.
const uint16_t string_block = TAVIK_STRING_BLOCK;

// Command-line switches and the file name. Filled only by the driver.
struct ViewerOptions {
    uint16_t print_mode;      // -p: 0 or 1
    uint16_t color_listing;   // -c: 0 or 1
    uint16_t x_scaling;       // set by -x: 0 or 1
    uint16_t y_scaling;       // set by -y: 0 or 1
    uint32_t x_factor;        // binary32 bit pattern, 1.0 at start
    uint32_t y_factor;        // binary32 bit pattern, 1.0 at start
    char file_name[TAVIK_FILE_NAME_MAX + 1];  // zero-terminated
    uint16_t file_name_too_long;  // the name given did not fit: refused
    uint16_t gif89a;          // 0 or 1, from the entry point: GIF89a read, extensions skipped
};

// The logical screen fields of the header.
struct ScreenDescriptor {
    uint16_t width;           // 0 to 65535
    uint16_t height;          // 0 to 65535
    uint8_t flags;            // screen_global_map, color_resolution_bits, map_size_bits
    uint8_t background;       // colour index, printed only
    uint8_t last_header_byte; // zero in GIF87a files, printed only
};

// The colour map in force and each entry's grey level.
struct ColorTables {
    uint8_t red[256];
    uint8_t green[256];
    uint8_t blue[256];
    uint8_t grey_level[256];     // 0 to 254
};

// The current image's descriptor fields.
struct ImageFrame {
    uint16_t left;
    uint16_t top;
    uint16_t width;       // 0 stands for rows of 65536 pixels
    uint16_t height;
    uint8_t flags;        // image_local_map, image_interlaced, map_size_bits
    uint16_t interlaced;  // 0 or 1
};

// Where the next decoded pixel goes.
struct PixelCursor {
    uint16_t x;         // image coordinates on the logical screen (wrap)
    uint16_t y;
    int16_t screen_y;   // the display line that y maps to
    uint16_t pass;      // interlace pass: 0 to 3 (the first to the last)
};

extern ViewerOptions options;
extern ScreenDescriptor screen;
extern ColorTables colors;
extern ImageFrame frame;
extern PixelCursor cursor;

// 2 to the power n by repeated 16-bit multiplication: n = 0 gives 1, and
// 2 to the power 16 and above wrap to 0.
uint16_t power_of_two(uint16_t n);

// Sets size bytes from start on to zero.
void clear_bytes(void* start, uint16_t size);

// Sets the shared records back to their start values: everything zero but
// the scaling factors (1.0).
void reset_common_records();

#endif
