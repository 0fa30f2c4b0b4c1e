// Standard output of a run on the real file descriptor 1. The viewer's text
// goes out through a buffer of the host's own. While the card's picture is up
// on the terminal's alternate screen the text is held instead, to follow the
// picture when it closes: up to a mebibyte in memory, the rest in unnamed
// temporary files (in $TMPDIR, else /tmp, else beside the output files), so
// that no amount of text grows the process. Every way out writes the held
// text: the picture closing, the end of the run, and a signal that ends the
// process (write_for_signal, once the terminal is back).
//
// Where standard output is a terminal or a pipe, the text goes out through a
// non-blocking description of its own, so that a write never waits: the
// waiting is done in poll, where a signal can come in, and each write's
// count is known before a signal handler can look at it. A handler thus
// goes on from the byte the run had reached. What a handler writes gives up
// when standard output takes nothing for stall_limit_ms, and all it writes
// is done within ending_limit_ms of the signal: what is not written by then
// is lost, and the loss is said on standard error (not when standard output
// fails: a reader that has gone, as in tavik | head).
//
// A write that fails is remembered and reported at the end of the run;
// nothing more is written after it.
#ifndef TAVIK_OUTPUT_H
#define TAVIK_OUTPUT_H

#include <stddef.h>

#include <string>
#include <vector>

namespace output {

// Text held in memory at most while the picture is up; the rest is spilled
// to the temporary files.
const size_t held_in_memory = size_t{1} << 20;

// At a signal: a standard output that takes nothing for this long is given
// up, and the process ends this long after the signal at the latest.
const int stall_limit_ms = 3000;
const int ending_limit_ms = 30000;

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
// thread may call it.
void write_now(const char* bytes, size_t size);

// For signal handlers (only async-signal-safe calls). begin_ending: a
// signal that ends the process came; the time limits count from here.
// write_bounded: writes bytes to standard output and returns how many went
// out, giving up when it stalls for stall_limit_ms or, once ending, at the
// end of ending_limit_ms.
void begin_ending();
size_t write_bounded(const char* bytes, size_t size);

// For the handler of a signal that ends the process: writes out whatever
// text is buffered or held and not yet written, from where the run had got
// to, and says on standard error what of it is lost.
void write_for_signal();

// For the handler of a second such signal, which ends the process at once:
// says on standard error how much text is not written (and what was lost
// before).
void report_unwritten_at_second_signal();

// errno of the first write to standard output that failed, 0 when none did.
int error();

// errno of the first failure to keep held text (no temporary file could be
// had or written in any folder): that text is lost. 0 when none.
int hold_error();

// Whether the terminal takes UTF-8, as the locale's character set says
// (LC_ALL, LC_CTYPE, LANG). A locale that is named but not installed is
// judged by the character set its name gives.
bool locale_is_utf8();

// The text as it is to be shown at a terminal: each control character (C0,
// DEL, and C1 as UTF-8 writes it) and each byte that is no part of a UTF-8
// character becomes '?', as ls shows a file name; the rest stays as it is.
// Outside a UTF-8 locale every byte of 80h or more becomes '?'.
std::string shown_at_terminal(const char* text);

}  // namespace output

#endif
