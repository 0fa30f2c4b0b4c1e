// Text from the user (a file name, an option) as it may be shown at a
// terminal: every character that could act on the terminal replaced, as ls
// shows a file name. The host's messages and the file name the viewer prints
// at a terminal go through it.
#ifndef TAVIK_SHOWN_TEXT_H
#define TAVIK_SHOWN_TEXT_H

#include <string>

namespace host {

// Each control character (C0, DEL, and C1 as UTF-8 writes it) and each byte
// that is no part of a UTF-8 character becomes '?'; the rest stays as it
// is. Outside a UTF-8 locale every byte of 80h or more becomes '?'.
std::string shown_at_terminal(const char* text);

}  // namespace host

#endif
