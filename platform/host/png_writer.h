// Writes the emulated card's displayed graphics picture as a PNG: one bit
// per pixel, lit white and dark black, with a pHYs chunk that gives the
// pixel shape of a 4:3 display.
#ifndef TAVIK_PNG_WRITER_H
#define TAVIK_PNG_WRITER_H

#include <string>

#include "hercules_card.h"

// Returns false when the file cannot be written.
bool write_png(const std::string& file_name, const card::Picture& picture);

#endif
