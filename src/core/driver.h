// The viewer driver: the entry point that turns the argument list into
// ViewerOptions, obtains and opens the picture file, runs the start sequence
// (header, scale tables, graphics mode, global colour map) and walks the
// file's top-level blocks, handing each image to the GIF reader. It sits
// above every other subsystem; none of them calls back into it.
#ifndef TAVIK_DRIVER_H
#define TAVIK_DRIVER_H

#include <stdint.h>

// Runs the viewer on an argument list (argument 0, the program's name, is not
// looked at), from every record at its start value. Returns only when the
// file ends between blocks without a terminator; every other run ends
// inside, through finish. With gif89a 1 (a host option) the signature GIF89a
// is accepted as GIF87a is, and each extension block is skipped whole and
// counted in skipped_extensions where it would end the run.
void viewer_main(int argc, char** argv, uint16_t gif89a = 0);

// Whether the platform has the gif89a option: 1 unless told (TAVIK.COM,
// which has not, keeps the counts below out of its segment).
#ifndef TAVIK_GIF89A
#define TAVIK_GIF89A 1
#endif

#if TAVIK_GIF89A
// The extension blocks a run with gif89a skipped, by label (F9h graphic
// control, FEh comment, 01h plain text, FFh application); counts wrap.
struct SkippedExtensions {
    uint16_t count[256];
};

extern SkippedExtensions skipped_extensions;
#endif

// Sets every record of the viewer back to its start values.
void reset_viewer();

#endif
