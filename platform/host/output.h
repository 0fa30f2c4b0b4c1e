// Standard output of a run on the real file descriptor 1. The viewer's text
// goes out through a buffer of the host's own. While the card's picture is up
// on the terminal's alternate screen the text is held instead, to follow the
// picture when it closes: up to a mebibyte in memory, the rest in an unnamed
// temporary file, so that no amount of text grows the process. Every way out
// writes the held text: the picture closing, the end of the run, and a signal
// that ends the process (write_for_signal, once the terminal is back).
//
// A write that fails is remembered and reported at the end of the run;
// nothing more is written after it.
#ifndef TAVIK_OUTPUT_H
#define TAVIK_OUTPUT_H

#include <stddef.h>

#include <string>

namespace output {

// Text held in memory at most while the picture is up; the rest is spilled
// to the temporary file.
const size_t held_in_memory = size_t{1} << 20;

// A run starts: nothing buffered or held, no error remembered.
void begin();

// The viewer's text, written out later (flush, or the buffer filling).
void append(const char* text, size_t size);

// Writes the buffered text now, unless it is held.
void flush();

// From now on text is held (the picture is up), or no longer: then all the
// held text is written out now.
void hold(bool on);

// Writes bytes to standard output at once, going on after signals and when
// the descriptor would block (the monitor's pictures and sequences). Either
// thread may call it.
void write_now(const char* bytes, size_t size);

// For a handler of a signal that ends the process: writes out whatever text
// is buffered or held and not yet being written. Only async-signal-safe calls.
void write_for_signal();

// errno of the first write to standard output that failed, 0 when none did.
int error();

// errno of the first failure to keep held text (no temporary file could be
// had or written): that text is lost. 0 when none.
int hold_error();

// The text as it is to be shown at a terminal: each control character (C0,
// DEL, and C1 as UTF-8 writes it) and each byte that is no part of a UTF-8
// character becomes '?', as ls shows a file name; the rest stays as it is.
std::string shown_at_terminal(const char* text);

}  // namespace output

#endif
