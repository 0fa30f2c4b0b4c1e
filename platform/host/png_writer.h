// Encodes the emulated card's displayed graphics picture as a PNG in memory:
// one bit per pixel, lit white and dark black, with a pHYs chunk that gives
// the pixel shape of a 4:3 display. The screenshot file and the pictures the
// monitor sends to kitty and iTerm2 terminals are made this way.
#ifndef TAVIK_PNG_WRITER_H
#define TAVIK_PNG_WRITER_H

#include <string>

#include "hercules_card.h"

// Replaces png with the encoded picture. smallest: the strongest
// compression (for the terminal, where every byte is sent), else libpng's
// default. Returns false for an empty picture or when libpng fails.
bool encode_png(const card::Picture& picture, std::string& png, bool smallest);

#endif
