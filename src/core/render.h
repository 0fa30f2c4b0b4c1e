// Pixel placement: the coordinate maps of the scaling switches, ordered
// dithering through the 16 x 16 threshold matrix, and the walk of the cursor
// over an image's rows and interlace passes. Colour indices come in from the
// LZW decoder one at a time; lit pixels go out to set_pixel, and a key waiting
// at a row end ends the run.
#ifndef TAVIK_RENDER_H
#define TAVIK_RENDER_H

#include <stdint.h>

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

// Plots one pixel of the colour index at the cursor (lit when its grey level
// exceeds the pixel's threshold) and moves the cursor on. At a row end a
// waiting key ends the run.
void plot_and_advance(uint16_t color_index);

#endif
