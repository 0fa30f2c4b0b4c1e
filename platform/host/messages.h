// What the Linux host tells the user on standard error. Each message is one
// line, "tavik: " and its text, and whatever in it came from the user (a
// file name, an option) has its control characters shown as '?', as a file
// name is shown at a terminal, so that no such text acts on the terminal.
// At the end of a run the host adds what the viewer's own message leaves
// unsaid: why the picture file could not be opened, and what a file that is
// no GIF87a looks like.
#ifndef TAVIK_MESSAGES_H
#define TAVIK_MESSAGES_H

namespace host {

// Writes "tavik: ", the formatted text with its control characters shown as
// '?', and a line end to standard error.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));

// What the run's abort message leaves unsaid about the picture file, once
// the run's own text is written out.
void report_picture_file();

}  // namespace host

#endif
