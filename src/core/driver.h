// The viewer driver: the entry point that turns the argument list into
// ViewerOptions, obtains and opens the picture file, runs the start sequence
// (header, scale tables, graphics mode, global colour map) and walks the
// file's top-level blocks, handing each image to the GIF reader. It sits
// above every other subsystem; none of them calls back into it.
#ifndef TAVIK_DRIVER_H
#define TAVIK_DRIVER_H

// Runs the viewer on an argument list (argument 0, the program's name, is not
// looked at), from every record at its start value. Returns only when the
// file ends between blocks without a terminator; every other run ends
// inside, through finish.
void viewer_main(int argc, char** argv);

// Sets every record of the viewer back to its start values.
void reset_viewer();

#endif
