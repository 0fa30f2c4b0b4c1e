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

// How many bytes past the end of a run (RowWriter::run) its writer may
// write: the core's decoder writes a string's last block whole; a
// platform's decoder may set it higher.
#ifndef TAVIK_ROW_OVERRUN
#define TAVIK_ROW_OVERRUN TAVIK_STRING_BLOCK
#endif
const uint16_t row_overrun = TAVIK_ROW_OVERRUN;

// Places the cursor on the current image's first pixel (x = left, y = top,
// the first pass) and sets up its first row.
void start_image_cursor();

// The part of the row written so far, from its left edge up to cursor.x, to
// the card: for an image that ends inside a row, or a run that ends there.
void draw_row_so_far();

// Whether the page shows neither the cursor's row nor any row after it,
// up to where the rows' count wraps round to 0, nor any that a string
// placed from the cursor's row on can reach (in the last interlace pass, or
// in an image that is not interlaced): while it holds, a decoder need keep
// no more of its strings than their lengths.
bool rows_ahead_unshown();

// The room for a string placed in pieces, which a run off the page may be
// written into (RowWriter::run).
uint8_t* unshown_room();

// The decoder's strings into the image row: the sink of a display run. For
// each string, from the cursor on, the decoder asks place: a string that
// ends inside the cursor's row and that the page shows whole is written
// straight into the row, at the place take gives (up to string_block - 1
// bytes past its end may be written); one that the page does not show at
// all is only counted; one that the page shows in part, or that reaches
// the end of the row, goes to place_pieces. The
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
        if (TAVIK_RARELY(length_minus_one >= columns_left_))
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

    // For a decoder that places many strings in one go (TAVIK.COM's 8086
    // loops): the columns from the cursor on that the page either shows
    // every one of or none of, up to the end of the row, as their count
    // minus one (0 to 65535), with whether they are shown and where their
    // strings may be written: into the row when they are shown (with
    // row_overrun bytes of room past the run), else into room that nothing
    // reads (string_table_size + string_block bytes, the room for a string
    // placed in pieces). advance(n) moves the writer past n of them, fewer
    // than the run holds.
    struct Run {
        uint8_t* at;
        uint16_t columns_minus_one;
        bool shown;
    };
    Run run() const
    {
        Run r;
        r.at = level_ + static_cast<uint16_t>(last_column_ - columns_left_);
        r.columns_minus_one = columns_left_;
        r.shown = all_shown_;
        if (all_shown_)
            return r;
        if (shown_count_ == 0) {
            r.at = unshown_room();
            return r;
        }
        uint16_t place = static_cast<uint16_t>(shown_last_ - columns_left_);  // in the shown stretch
        if (place < shown_count_) {
            r.shown = true;
            if (static_cast<uint16_t>(shown_count_ - place - 1) < r.columns_minus_one)
                r.columns_minus_one = static_cast<uint16_t>(shown_count_ - place - 1);
        } else {
            uint16_t before = static_cast<uint16_t>(0u - place);  // columns up to the shown stretch
            if (static_cast<uint16_t>(before - 1) < r.columns_minus_one)
                r.columns_minus_one = static_cast<uint16_t>(before - 1);
            r.at = unshown_room();
        }
        return r;
    }
    void advance(uint16_t columns) { columns_left_ = static_cast<uint16_t>(columns_left_ - columns); }

    // What writer = place_pieces(writer, ...) does, on the writer itself
    // (for a compiler that copies a record it passes or returns).
    void place_pieces(StringWriter write, uint16_t code, uint16_t length_minus_one);

private:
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

// Places the string of code, from the writer's place on: the shown part of
// each row it touches into the image row, each row it completes to the card
// (with the key test), and the cursor past it. The string is written out
// whole with write, once, and only when the page shows some part of it.
// Returns the writer at the new place.
RowWriter place_pieces(RowWriter writer, StringWriter write, uint16_t code, uint16_t length_minus_one);

// Sets the rows back to their start values.
void reset_rows();

#endif
