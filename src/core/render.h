// Pixel placement: the coordinate maps of the scaling switches (with the
// number of each switch), the walk of the cursor over an image's rows and
// interlace passes, and the image row: the LZW decoder writes the grey levels
// of its strings into the row, and each finished row is dithered through the
// 16 x 16 threshold matrix and goes to the card as whole bytes. A key waiting
// at a row end ends the run.
//
// The row holds only the columns that can reach the page: image columns 0
// to 719 (0 to 1023 on a scaled axis, whose map has 1024 entries), of which
// each row keeps the stretch that the page shows, none when the row itself
// is off the page. A pixel elsewhere is never stored, looked at or dithered:
// the decoder only counts it. Within a row no column is written twice, and
// a pixel that stays dark changes nothing on the card, so the order in which
// a row's pixels are written, and the time the row goes to the card, change
// nothing either, as long as the row is complete before anything else can
// happen to the card (its end, the end of the image, the end of the run).
#ifndef TAVIK_RENDER_H
#define TAVIK_RENDER_H

#include <stdint.h>

#include "common.h"
#include "hercules.h"
#include "portable.h"

// The dither thresholds, indexed [x & 15][y & 15] by image coordinates.
extern const uint16_t dither_matrix[16][16];

// Image columns a row can hold: the scaled axis's 1024 map entries.
const uint16_t row_columns = 1024;

// The image row being drawn, by image column: what the decoder writes, and
// where the page shows it.
struct ImageRow {
    // Grey level of the pixel at each image column, valid from the row's left
    // edge up to the cursor within the shown stretch. The decoder writes
    // whole blocks of a string's characters, so up to string_block - 1
    // columns past a string's end take stray values until the next string
    // writes them.
    uint8_t level[row_columns + string_block];
    uint16_t row_end;      // left + width: the column at which each row ends (wraps)
    uint16_t shown_first;  // the stretch of image columns the page shows: its first
    uint16_t shown_count;  // and how many (0: the row is off the page), at most 1024
    uint16_t all_shown;    // 1: every column of the row lies in the shown stretch
    uint8_t threshold[16]; // the row's dither thresholds, by x & 15
};

// Where the page shows image columns, whole rows to the card.
struct Raster {
    uint16_t scaled_first;  // on a scaled x axis: the first image column mapped onto the page
    uint16_t scaled_count;  // and the count up to the last one (0: none)
    uint8_t line[90];       // a scan line's bytes being put together; zero between uses
};

extern ImageRow image_row;
extern Raster raster;

// Fills the x map and y map for each axis whose scaling is on: image
// coordinate i times the binary32 factor, truncated toward zero, low 16 bits.
// Ends the run when a product is not a signed 32-bit number (or the factor is
// infinite).
void build_scale_tables();

// The screen coordinate of an image coordinate that has no map entry: off the
// display.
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

// Places the cursor on the current image's first pixel (x = left, y = top,
// pass 1, the screen coordinates mapped) and sets up its first row.
void start_image_cursor();

// The cursor has reached the end of its row (cursor.x is the row's end):
// the row goes to the card, then a waiting key ends the run, else the cursor
// goes to the left edge of the next row (next_row).
void complete_row();

// A waiting key ends the run; else the cursor goes to the left edge of the
// next row, or of the first row of the next interlace pass, and that row is
// set up.
void next_row();

// The part of the row written so far, from its left edge up to cursor.x, to
// the card: for an image that ends inside a row, or a run that ends there.
void draw_partial_row();

// Sets the raster back to its start values.
void reset_raster();

#endif
