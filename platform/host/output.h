// Standard output of a run on the real file descriptor 1. The viewer's text
// goes out through a buffer of the host's own (held_text.h). While the
// card's picture is up on the terminal's alternate screen the text is held
// instead, to follow the picture when it closes. Every way out writes the
// held text: the picture closing, the end of the run, and a signal that ends
// the process (signal_output.h, once the terminal is back).
//
// Where standard output is a terminal or a pipe, the text goes out through a
// non-blocking description of its own, so that a write never waits: the
// waiting is done in poll, where a signal can come in, and each write's
// count is known before a signal handler can look at it. A handler thus
// goes on from the byte the run had reached.
//
// A write that fails is remembered and reported at the end of the run;
// nothing more is written after it.
#ifndef TAVIK_OUTPUT_H
#define TAVIK_OUTPUT_H

#include <stddef.h>

#include <string>
#include <vector>

namespace output {

// A run starts: nothing buffered or held, no error remembered. The held text
// that does not fit in memory goes to $TMPDIR, else to /tmp, else to the
// last-resort folders (those of the output files).
void begin(const std::vector<std::string>& last_resort_folders = {});

// The viewer's text, written out later (flush, or the buffer filling).
void append(const char* text, size_t size);

// Writes the buffered text now, unless it is held.
void flush();

// From now on text is held (the picture is up), or no longer: then all the
// held text is written out now.
void hold(bool on);

// Writes bytes to standard output at once, going on after signals and when
// the descriptor would block (the monitor's pictures and sequences). Either
// thread may call it. go_on, when given, is asked (with context) before each
// write: once it says no, the rest is dropped.
void write_now(const char* bytes, size_t size, bool (*go_on)(int context) = nullptr, int context = 0);

// errno of the first write to standard output that failed, 0 when none did.
int error();

// The descriptors standard output and standard error are written through:
// descriptions of their own, non-blocking, where they are terminals or
// pipes; else 1 and 2 themselves.
int stdout_descriptor();
int stderr_descriptor();

}  // namespace output

#endif
