// The viewer's text, behind platform_print and platform_shown_name:
// formatted text goes to standard output through the host's buffer
// (output.h), or is kept in memory when the caller of the run asked for
// that; a file name shown at a terminal has its control characters
// replaced. flush_output writes out what is buffered.
#ifndef TAVIK_PRINTING_H
#define TAVIK_PRINTING_H

namespace host {

void flush_output();

}  // namespace host

#endif
