// The GIF stream reader: the 13-byte header with the logical screen
// descriptor, colour maps with their grey levels, and images (descriptor,
// local map, minimum code size and the data sub-blocks). Bytes come in through
// platform_read_file in strict sequence; out go ScreenDescriptor, ColorTables,
// ImageFrame, the printed parameters, and each image's data bytes, gathered
// over its sub-blocks and handed to the LZW decoder a stretch at a time.
#ifndef TAVIK_GIF_H
#define TAVIK_GIF_H

#include <stdint.h>

// The flags byte of the logical screen descriptor.
const uint8_t screen_global_map = 0x80;      // a global colour map follows the header
const uint8_t color_resolution_bits = 0x70;  // bits of colour resolution - 1, printed only
const uint8_t color_resolution_shift = 4;

// The flags byte of an image descriptor.
const uint8_t image_local_map = 0x80;   // a local colour map follows the descriptor
const uint8_t image_interlaced = 0x40;  // rows in four interlace passes

// In both: the map's size exponent - 1 (2 to 256 entries).
const uint8_t map_size_bits = 0x07;

// Reads the header; ends the run unless the signature is GIF87a. In print
// mode prints the file's parameters.
void read_header();

// Reads 2 to the power exponent entries (exponent 1 to 8) into ColorTables,
// computes their grey levels and lists them when colour listing is on.
// Returns 0, or -1 when the file ended inside the map (the missing entries
// are black).
int read_color_map(uint16_t exponent);

// The exponent of the colour map that a flags byte announces: 1 to 8.
inline uint16_t map_size_exponent(uint8_t flags)
{
    return static_cast<uint16_t>((flags & map_size_bits) + 1);
}

// The grey level of a colour: the integer part of the exact value of
// R x 0.3 + G x 0.59 + B x 0.11, with the binary64 constants nearest those.
uint8_t grey_level(uint8_t red, uint8_t green, uint8_t blue);

// Reads one image, from the descriptor after the image separator to the
// zero-length sub-block that closes its data, decoding and drawing it; the
// last row it reaches is on the card when it returns.
void read_image();

// Reads the current image's data sub-blocks, from the byte after its
// minimum code size to the zero-length one that closes them, and has the
// LZW decoder decode their bytes, up to the end code (the sub-blocks after
// it are read, not decoded). A sub-block that the file ends inside is
// dropped, and the file is then at its end. (image_data.cpp; TAVIK.COM
// takes the bytes where they lie in its file buffer, platform/dos.)
void read_image_data();

// Prints the current image's parameters (print mode).
void print_image_parameters();

// Sets the image reader's state back to its start values.
void reset_image_reader();

#endif
