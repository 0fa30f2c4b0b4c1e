// The viewer driver: the entry point that turns the argument list into
// ViewerOptions, obtains and opens the picture file, runs the start sequence
// (header, scale tables, graphics mode, global colour map) and walks the
// file's top-level blocks; and finish, the one routine through which a run
// ends with a message and the trademark notice. The other subsystems read the
// file through read_file and end the run through finish.
#ifndef TAVIK_DRIVER_H
#define TAVIK_DRIVER_H

#include <stdint.h>

#include "portable.h"

// Runs the viewer on an argument list (argument 0, the program's name, is not
// looked at). Returns only when the file ends between blocks without a
// terminator; every other run ends inside, through finish.
void viewer_main(int argc, char** argv);

// Ends the run: text mode back (unless in print mode), the message (if not
// empty) on a line of its own, the trademark notice, and the end of the
// process: status 1 after an abort message, 0 after the empty message.
TAVIK_NORETURN void finish(const char* message);

// The picture file's read operation: up to count of the next bytes into
// destination; returns the count delivered (less only at the end of the file).
uint16_t read_file(void* destination, uint16_t count);

// Rounds a binary64 value (bit pattern) to the nearest binary32, ties to even;
// magnitudes beyond binary32's range become infinity.
uint32_t binary64_to_binary32(uint64_t bits);

// Sets every record of the viewer back to its start values, so that another
// run can follow in the same process.
void reset_viewer();

#endif
