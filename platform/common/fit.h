// The --fit host option of the Linux program and the web page: from the
// logical screen size in a picture's header and the viewer's argument list,
// the -x and -y switches that show the whole screen on the 720 x 348 page
// with its shape kept on a 4:3 monitor. The host puts the switches in front
// of the viewer's arguments, where a -x or -y typed as well replaces them.
// Freestanding, like the core: the web page's build has no library.
#ifndef TAVIK_FIT_H
#define TAVIK_FIT_H

#include <stdint.h>

// Header bytes the fit reads: the signature and the screen width and height.
const uint16_t fit_header_size = 10;

// The picture's name as the viewer takes it from the argument list
// (argument 0 is the program's name): the last argument that is none of
// -c, -p and the -x and -y switches; null when there is none.
const char* fit_picture_name(int argc, char* const* argv);

// The switches --fit stands for, "-x:0.618" and "-y:0.399", each empty
// where the argument list has a switch of its own for that axis.
struct FitSwitches {
    char x[16];
    char y[16];
};

// Fills the switches from the header's first fit_header_size bytes. A screen
// larger than 1024 pixels along an axis fits by its first 1024, all that the
// scaling tables map; a size of 0 counts as 1.
void fit_switches(const uint8_t* header, int argc, char* const* argv, FitSwitches& out);

#endif
