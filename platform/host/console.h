// Standard input and the terminal's keys, behind platform_read_line,
// platform_read_char and key_waiting: the prompt's line, the character of
// the wait at the terminator, and the key test at every row end, from
// descriptor 0 (or bytes the caller gives instead). A terminal takes keys
// one at a time without echo while the picture is drawn, and a quiet line
// at the wait; its settings as found come back at the end of the run.
#ifndef TAVIK_CONSOLE_H
#define TAVIK_CONSOLE_H

#include <stddef.h>
#include <stdint.h>
#include <termios.h>

namespace host {

// How the terminal takes keys: as the run found it (the prompt), a key at a
// time without echo (while the picture is drawn), or a line without echo
// (the wait at the terminator: Enter ends it, and nothing typed shows). In
// both of the run's modes Enter is a line end and Ctrl-C the interrupt,
// whatever the terminal was found in.
enum class KeyMode { as_found, single_keys, quiet_line };

// Standard input. The host keeps none of it: the key test asks whether a
// byte waits without reading it, and the prompt and the wait at the
// terminator read only the bytes they take, so what follows is left for the
// next reader. Only a device that cannot say what waits (/dev/zero) has its
// one byte read and kept.
struct ConsoleInput {
    bool from_memory = false;         // bytes given by the caller instead of descriptor 0
    const uint8_t* memory = nullptr;  // those bytes not yet read
    size_t memory_left = 0;
    bool ended = false;               // end of input: every later read delivers nothing
    bool terminal = false;            // standard input is a terminal
    bool regular_file = false;        // a regular file: what waits is its size less the offset
    int kept_byte = -1;               // a byte a device gave up to say that one waits; -1 none
    KeyMode mode = KeyMode::as_found;
    struct termios saved = {};        // the terminal's settings as found
};

// Puts the terminal (when standard input is one) into the mode, through the
// terminal guard. False when the terminal's keys are not the run's to take:
// it is left to others (a background process that no shell can continue).
bool set_key_mode(KeyMode mode);

// The keys' settings go back as found, and the keys typed at the picture
// and not read are discarded, so that none reach the shell; keys typed
// after this are left for the next reader. At the end of the wait at the
// terminator, when the picture closes, and at the end of the run.
void end_key_modes();

}  // namespace host

#endif
