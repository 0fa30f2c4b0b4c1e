// Pixel placement: the coordinate maps of the scaling switches, ordered
// dithering through the 16 x 16 threshold matrix, and the walk of the cursor
// over an image's rows and interlace passes. Colour indices come in from the
// LZW decoder one at a time; lit pixels go out to set_pixel, and a key waiting
// at a row end ends the run.
#ifndef TAVIK_RENDER_H
#define TAVIK_RENDER_H

#include <stdint.h>

#include "common.h"
#include "hercules.h"

// The dither thresholds, indexed [x & 15][y & 15] by image coordinates.
extern const uint16_t dither_matrix[16][16];

// Fills the x map and y map for each axis whose scaling is on: image
// coordinate i times the binary32 factor, truncated toward zero, low 16 bits.
// Ends the run when a product is not a signed 32-bit number (or the factor is
// infinite).
void build_scale_tables();

// Places the cursor on the current image's first pixel: x = left, y = top,
// pass 1, the screen coordinates mapped.
void start_image_cursor();

// The screen coordinate of an image coordinate that has no map entry: off the
// display, so set_pixel leaves it alone.
const int16_t unmapped_coordinate = -1;

// The display coordinates of image coordinates: the map's entry when the
// axis is scaled, else the coordinate itself.
inline int16_t map_x(uint16_t x)
{
    if (!options.x_scaling)
        return static_cast<int16_t>(x);
    return x < 1024 ? scale.x_map[x] : unmapped_coordinate;
}

inline int16_t map_y(uint16_t y)
{
    if (!options.y_scaling)
        return static_cast<int16_t>(y);
    return y < 1024 ? scale.y_map[y] : unmapped_coordinate;
}

// The cursor has passed the end of its row: a waiting key ends the run, else
// the cursor goes to the left edge of the next row, or of the first row of
// the next interlace pass.
void next_row();

// Plots one pixel of the colour index at the cursor (lit when its grey level
// exceeds the pixel's threshold) and moves the cursor on. At a row end a
// waiting key ends the run. It runs once per pixel, so it is defined here.
inline void plot_and_advance(uint16_t color_index)
{
    // Only a pixel on the page can be lit, so the page test comes first: it
    // holds or fails for long runs of pixels, where the dither comparison
    // changes from one pixel to the next. Indices of 256 and more (minimum
    // code sizes above 8) have no grey level and are not drawn.
    if (static_cast<uint16_t>(cursor.screen_x) < static_cast<uint16_t>(screen_columns) &&
        static_cast<uint16_t>(cursor.screen_y) < static_cast<uint16_t>(screen_lines) && color_index < 256 &&
        dither_matrix[cursor.x & 15][cursor.y & 15] < colors.grey_level[color_index])
        set_pixel(cursor.screen_x, cursor.screen_y, 1);

    cursor.x = static_cast<uint16_t>(cursor.x + 1);
    if (cursor.x != static_cast<uint16_t>(frame.left + frame.width))
        cursor.screen_x = map_x(cursor.x);
    else
        next_row();
}

#endif
