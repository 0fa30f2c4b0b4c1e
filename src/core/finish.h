// The one routine through which a run ends, whatever ends it: the card back
// in text mode (unless in print mode), the caller's message, the trademark
// notice, and the end of the process. It sits just above the card's driver,
// so that every reader and the pixel placement below the driver can end the
// run with it; it never returns.
#ifndef TAVIK_FINISH_H
#define TAVIK_FINISH_H

#include "portable.h"

// Ends the run: text mode back (unless in print mode), the message (if not
// empty) on a line of its own, the trademark notice, and the end of the
// process: status 1 after an abort message, 0 after the empty message.
TAVIK_NORETURN void finish(const char* message);

#endif
