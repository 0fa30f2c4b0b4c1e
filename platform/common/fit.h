// The --fit host option of the Linux program and the web page: from the
// logical screen size in a picture's header and the viewer's argument list,
// the -x and -y switches that show the whole screen on the 720 x 348 page
// with its shape kept on a 4:3 monitor, put in front of the viewer's
// arguments, where a -x or -y typed as well replaces them. The platform
// reads the header and shows what is said.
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

// Reads up to count of the named picture's first bytes into header and says
// how many it delivered.
typedef uint32_t (*FitHeaderReader)(const char* name, uint8_t* header, uint32_t count);

// What --fit does to the viewer's argument list: the switches it stands for
// put in front of the arguments (after the program's name) and said through
// say ("--fit: -x:2.250 -y:1.451"; the platform adds its "tavik: " and the
// line end). argv holds argc arguments, then room for two more and a null;
// fit holds the switches the list then points to. Returns the new count, or
// -1 when the arguments name no picture (and say has said so). A picture
// that cannot be read as far as its screen size gets no switches: the
// viewer then says what is wrong with it.
int add_fit_switches(int argc, char** argv, FitHeaderReader read_header, void (*say)(const char* text),
                     FitSwitches& fit);

#endif
