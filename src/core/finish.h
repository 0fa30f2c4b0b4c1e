// The one routine through which a run ends, whatever ends it: the card back
// in text mode (unless in print mode, or on a PC without the card), the
// caller's message, the trademark notice, and the end of the process. It sits
// just above the card's driver, so that every reader and the pixel placement
// below the driver can end the run with it; it never returns.
#ifndef TAVIK_FINISH_H
#define TAVIK_FINISH_H

#include "portable.h"

// Ends the run: text mode back (unless in print mode), the message (if not
// empty) on a line of its own, the trademark notice, and the end of the
// process: status 1 after an abort message, 0 after the empty message.
TAVIK_NORETURN void finish(const char* message);

// Ends a display run that found no Hercules card, as finish ends an abort
// but with no port written: what answers at the card's ports is not the card
// its graphics timings are for.
TAVIK_NORETURN void finish_without_card(const char* message);

#endif
