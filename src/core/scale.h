// Pixel placement, the coordinate maps of the scaling switches: for each axis
// whose switch was given, image coordinate 0 to 1023 times the switch's
// binary32 factor, truncated toward zero, as a display coordinate. In comes
// the factor of ViewerOptions; out go the maps and, for a scaled x axis, the
// stretch of image columns that can reach the page, which the rows read.
#ifndef TAVIK_SCALE_H
#define TAVIK_SCALE_H

#include <stdint.h>

#include "common.h"

// Image coordinates a map covers on each axis: the rows hold at most this
// many columns of a scaled axis.
const uint16_t scale_map_entries = 1024;

// The screen coordinate of an image coordinate that has no map entry: off the
// display. Leniency UnmappedNotDrawn: on a scaled axis, image coordinates of
// 1024 and more have no map entry and are not drawn: a row beyond the map
// gets this line (map_y), and a column beyond it lies outside the stretch
// of columns that reach the page (page_first, page_count), which the map's
// entries bound.
const int16_t unmapped_coordinate = -1;

// Coordinate maps of the scaling switches, image coordinate to display
// coordinate; read only for an axis whose scaling is on. A platform that
// draws stretched rows with its own code may turn a one-way x map into a
// form of its own before a display run's first row (portable.h).
struct ScaleTables {
    int16_t x_map[scale_map_entries];
    int16_t y_map[scale_map_entries];
    // On a scaled x axis: the first image column whose map entry lies on the
    // page, and the count from it up to the last such column (0: none). The
    // columns between whose entries lie off the page are passed over one by
    // one when a row is drawn.
    uint16_t page_first;
    uint16_t page_count;
    // 1 when every entry of that stretch lies on the page and they run up
    // (a factor of magnitude below 32, whose stretch begins at 0: for a
    // negative one all its entries are 0), 0 when the map wraps.
    uint16_t page_one_way;
    // In a display run: the first image row from which no row up to 65535
    // lies on the page (the page's line count on an unscaled y axis).
    uint16_t first_unshown_row;
};

extern ScaleTables scale;

// Fills one map with image coordinates 0 to 1023 times the binary32 factor
// (bit pattern), truncated toward zero, low 16 bits. Returns 0, or -1 (the
// map untouched) when a product is not a signed 32-bit number or the factor
// is infinite.
int fill_scale_map(int16_t* map, uint32_t factor);

// Fills the x map and y map for each axis whose scaling is on: image
// coordinate i times the binary32 factor, truncated toward zero, low 16 bits.
// Ends the run when a product is not a signed 32-bit number (or the factor is
// infinite).
void build_scale_tables();

// The display line of an image row: the map's entry when the y axis is
// scaled, else the row itself.
inline int16_t map_y(uint16_t y)
{
    if (!options.y_scaling)
        return static_cast<int16_t>(y);
    return y < scale_map_entries ? scale.y_map[y] : unmapped_coordinate;
}

// Sets the maps back to their start values (all zero).
void reset_scale_tables();

#endif
