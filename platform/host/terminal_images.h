// The monitor's picture in the terminals' image formats: the card's page
// as a sixel image of a few grey levels, and a PNG (png_writer.h) wrapped
// for kitty or for iTerm2, which scale it to the cells themselves. In: the
// picture or its PNG and the size to show it at; out: the text to write to
// the terminal at the cursor.
#ifndef TAVIK_TERMINAL_IMAGES_H
#define TAVIK_TERMINAL_IMAGES_H

#include <string>

#include "hercules_card.h"

namespace monitor {

// The picture as a sixel image of width x height pixels. Each pixel is the
// share of lit page pixels under it, sampled 4 x 4 and put to one of five
// grey levels; the palette holds only the levels the picture uses. The
// height is cut to whole bands of six rows, so that nothing of the image
// falls into the row below.
std::string sixel_image(const card::Picture& picture, int width, int height);

// A PNG for a kitty terminal, shown at the cursor over columns x rows
// cells, in pieces of at most 4096 bytes of base64 as the protocol asks; no
// answer wanted (it would arrive on standard input as keys).
std::string kitty_image(const std::string& png, int columns, int rows);

// A PNG for iTerm2, shown at the cursor over columns x rows cells.
std::string iterm_image(const std::string& png, int columns, int rows);

}  // namespace monitor

#endif
