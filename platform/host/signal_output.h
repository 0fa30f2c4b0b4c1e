// The text written out by the handler of a signal that ends the process:
// the held and buffered text from the byte the run had reached (held_text.h),
// the terminal's restoring sequences, and what is said of text not written.
// Only async-signal-safe calls. A write here never waits in write: it gives
// up when standard output takes nothing for stall_limit_ms, and all of it is
// done within ending_limit_ms of the signal. What is not written by then is
// lost, and the loss is said on standard error (not when standard output
// fails: a reader that has gone, as in tavik | head).
#ifndef TAVIK_SIGNAL_OUTPUT_H
#define TAVIK_SIGNAL_OUTPUT_H

#include <stddef.h>

namespace output {

// A standard output that takes nothing for this long is given up, and the
// process ends this long after the signal at the latest.
const int stall_limit_ms = 3000;
const int ending_limit_ms = 30000;

// A run starts: no signal has come. begin_ending: a signal that ends the
// process came, and the time limits count from here.
void reset_ending();
void begin_ending();

// Writes bytes to standard output and returns how many went out, giving up
// when it stalls for stall_limit_ms or, once ending, at the end of
// ending_limit_ms.
size_t write_bounded(const char* bytes, size_t size);

// Writes out whatever text is buffered or held and not yet written, from
// where the run had got to, and says on standard error what of it is lost.
void write_for_signal();

// For the handler of a second such signal, which ends the process at once:
// says on standard error how much text is not written (and what was lost
// before).
void report_unwritten_at_second_signal();

}  // namespace output

#endif
