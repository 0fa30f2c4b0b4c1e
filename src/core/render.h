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

// Pixels from the cursor to the end of its row, the cursor's own included
// (0 stands for 65536: an image as wide as the coordinates).
inline uint16_t pixels_left_in_row()
{
    return static_cast<uint16_t>(frame.left + frame.width - cursor.x);
}

// Plots the pixel of the colour index at image column x of row y (screen
// row screen_y), as plot_and_advance would with the cursor there; moves
// nothing.
inline void plot_in_row(uint16_t x, uint16_t y, int16_t screen_y, uint16_t color_index)
{
    int16_t screen_x = map_x(x);
    if (static_cast<uint16_t>(screen_y) < static_cast<uint16_t>(screen_lines) &&
        static_cast<uint16_t>(screen_x) < static_cast<uint16_t>(screen_columns) && color_index < 256 &&
        dither_matrix[x & 15][y & 15] < colors.grey_level[color_index])
        set_pixel(screen_x, screen_y, 1);
}

// Moves the cursor n pixels on along its row, n at most pixels_left_in_row(),
// as n calls of plot_and_advance would, with the row end when it is reached.
inline void advance_in_row(uint16_t n)
{
    cursor.x = static_cast<uint16_t>(cursor.x + n);
    if (cursor.x != static_cast<uint16_t>(frame.left + frame.width))
        cursor.screen_x = map_x(cursor.x);
    else
        next_row();
}

// Plots first, then second when two is 1, as plot_and_advance does one at a
// time. Made for the short strings of photo-like pictures, where one or two
// changes from code to code at random: away from a row end it takes both
// cases down one path, with one branch per pixel that the page test decides
// (off the page for long runs), so that a guess between the two cases is
// never made and never missed.
inline void plot_one_or_two(uint16_t first, uint16_t second, uint16_t two)
{
    uint16_t x = cursor.x;
    uint16_t left_in_row = static_cast<uint16_t>(frame.left + frame.width - x);  // 0: 65536
    if (left_in_row <= 2) {
        plot_and_advance(first);
        if (two)
            plot_and_advance(second);
        return;
    }
    uint16_t y = cursor.y;
    int16_t screen_y = cursor.screen_y;
    bool row_shown = static_cast<uint16_t>(screen_y) < static_cast<uint16_t>(screen_lines);
    int16_t screen_x = cursor.screen_x;
    uint16_t next_x = static_cast<uint16_t>(x + 1);
    int16_t next_screen_x = map_x(next_x);
    if (row_shown && static_cast<uint16_t>(screen_x) < static_cast<uint16_t>(screen_columns) && first < 256 &&
        dither_matrix[x & 15][y & 15] < colors.grey_level[first])
        set_pixel(screen_x, screen_y, 1);
    if (row_shown && static_cast<uint16_t>(next_screen_x) < static_cast<uint16_t>(screen_columns) && two &&
        second < 256 && dither_matrix[next_x & 15][y & 15] < colors.grey_level[second])
        set_pixel(next_screen_x, screen_y, 1);
    cursor.x = static_cast<uint16_t>(next_x + two);
    cursor.screen_x = map_x(cursor.x);
}

// Plots count pixels as plot_and_advance does one at a time, the colour
// indices taken from the last of them back to the first (as a string's
// characters lie on the decoder's stack). The cursor is held in local
// variables along a row, and written back at each row end and at the end.
inline void plot_indices_backwards(const uint16_t* indices, uint16_t count)
{
    uint16_t x = cursor.x;
    int16_t screen_x = cursor.screen_x;
    uint16_t y = cursor.y;
    int16_t screen_y = cursor.screen_y;
    uint16_t row_end = static_cast<uint16_t>(frame.left + frame.width);
    while (count > 0) {
        uint16_t color_index = indices[--count];
        if (static_cast<uint16_t>(screen_x) < static_cast<uint16_t>(screen_columns) &&
            static_cast<uint16_t>(screen_y) < static_cast<uint16_t>(screen_lines) && color_index < 256 &&
            dither_matrix[x & 15][y & 15] < colors.grey_level[color_index])
            set_pixel(screen_x, screen_y, 1);
        x = static_cast<uint16_t>(x + 1);
        if (x != row_end) {
            screen_x = map_x(x);
            continue;
        }
        cursor.x = x;
        next_row();
        x = cursor.x;
        screen_x = cursor.screen_x;
        y = cursor.y;
        screen_y = cursor.screen_y;
    }
    cursor.x = x;
    cursor.screen_x = screen_x;
}

#endif
