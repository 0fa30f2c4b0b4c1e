// Pixel placement, the rows: the cursor's walk over an image's rows and
// interlace passes, and the image row being drawn. In come the decoder's
// strings, through RowWriter, as grey levels at the cursor; each finished row
// is dithered through the 16 x 16 threshold matrix and goes out to the card
// as whole bytes of its scan line, and then a waiting key ends the run.
//
// The row holds only the columns that can reach the page: image columns 0
// to 719 (0 to 1023 on a scaled axis, whose map has 1024 entries), of which
// each row keeps the stretch that the page shows, none when the row itself
// is off the page. A pixel elsewhere is never stored, looked at or dithered:
// the writer only counts it. Within a row no column is written twice, and a
// pixel that stays dark changes nothing on the card, so the order in which a
// row's pixels are written, and the time the row goes to the card, change
// nothing either, as long as the row is complete before anything else can
// happen to the card (its end, the end of the image, the end of the run).
#ifndef TAVIK_ROWS_H
#define TAVIK_ROWS_H

#include <stdint.h>

#include "common.h"
#include "lzw.h"

// The dither thresholds, indexed [x & 15][y & 15] by image coordinates.
extern const uint16_t dither_matrix[16][16];

// Places the cursor on the current image's first pixel (x = left, y = top,
// pass 1) and sets up its first row.
void start_image_cursor();

// The part of the row written so far, from its left edge up to cursor.x, to
// the card: for an image that ends inside a row, or a run that ends there.
void draw_row_so_far();

// The decoder's strings into the image row: the sink of a display run. For
// each string, from the cursor on, the decoder asks place: a string that
// ends inside the cursor's row and that the page shows whole is written
// straight into the row, at the place take gives (up to string_block - 1
// bytes past its end may be written); one that the page does not show at
// all is only counted; one that the page shows in part, or that reaches
// the end of the row, is written out whole and handed to place_pieces. The
// writer keeps the cursor's place while the decoder runs; stop() puts it
// back into cursor.x.
class RowWriter {
public:
    // The decoder wants strings written out.
    static const bool wants_strings = true;

    // A writer at the cursor's place in its row.
    RowWriter() { take_row(); }

    StringPlace place(uint16_t length_minus_one)
    {
        if (length_minus_one >= columns_left_)
            return string_in_pieces;  // the string reaches the end of the row, or runs on past it
        if (all_shown_)
            return string_whole;
        if (shown_count_ != 0) {
            // At the ends of the shown stretch: the string may lie inside
            // it, outside it, or across one of its ends.
            uint16_t first = static_cast<uint16_t>(shown_last_ - columns_left_);
            uint16_t last = static_cast<uint16_t>(first + length_minus_one);
            if (last < shown_count_ && last >= first)
                return string_whole;
            if (first < shown_count_ || last < first)
                return string_in_pieces;
        }
        columns_left_ = static_cast<uint16_t>(columns_left_ - length_minus_one - 1);
        return string_counted;
    }

    uint8_t* take(uint16_t length_minus_one)
    {
        uint8_t* at = level_ + static_cast<uint16_t>(last_column_ - columns_left_);
        columns_left_ = static_cast<uint16_t>(columns_left_ - length_minus_one - 1);
        return at;
    }

    // The cursor's column back into cursor.x.
    void stop() { cursor.x = static_cast<uint16_t>(last_column_ - columns_left_); }

private:
    friend RowWriter place_pieces(RowWriter writer, const uint8_t* string, uint16_t length_minus_one);

    // Takes the cursor's row and place in it from the row and the cursor.
    void take_row();

    // The cursor's row, counted by the columns left in it minus one (65535
    // for a row of 65536): the cursor's column is last_column_ -
    // columns_left_, and its place in the stretch the page shows is
    // shown_last_ - columns_left_.
    uint8_t* level_;         // the image row's grey levels, by image column
    uint16_t columns_left_;
    uint16_t last_column_;   // the row's last image column (wraps)
    uint16_t shown_last_;    // last_column_ minus the shown stretch's first column
    uint16_t shown_count_;   // columns of the shown stretch: 0 when the row is off the page
    bool all_shown_;         // every column of the row lies in the shown stretch
};

// Places a string, given written out whole, from the writer's place on: the
// shown part of each row it touches into the image row, each row it
// completes to the card (with the key test), and the cursor past it.
// Returns the writer at the new place.
RowWriter place_pieces(RowWriter writer, const uint8_t* string, uint16_t length_minus_one);

// Sets the rows back to their start values.
void reset_rows();

#endif
