// The viewer's text on its way to standard output: a buffer of a mebibyte
// and, while the picture is up and the text is held, unnamed temporary
// files that take what does not fit (in $TMPDIR, else /tmp, else the
// last-resort folders of the output files), so that no amount of text grows
// the process. Text comes in from output.cpp; it goes out, oldest first,
// through a writer the caller gives (the run's waiting writes, or a signal
// handler's bounded ones), which counts each byte out as it goes, so that a
// handler that interrupts a write-out goes on from the byte it reached.
#ifndef TAVIK_HELD_TEXT_H
#define TAVIK_HELD_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

namespace output {

// The text in memory at most; the rest is spilled to the temporary files.
const size_t held_in_memory = size_t{1} << 20;

// A run starts: no text, no failure remembered, the spill folders chosen.
void begin_held(const std::vector<std::string>& last_resort_folders);

// Copies as much of the text as fits into memory and returns how much that
// was: 0 when memory is full (then spill_held or the writing makes room).
size_t keep(const char* text, size_t size);

// Bytes in memory, written out or not.
size_t kept_in_memory();

// Moves the text in memory to the temporary files. Text that no folder can
// keep is lost, and the loss remembered (hold_error).
void spill_held();

// Writes a piece of the text: returns false when it stopped short of the
// whole. The count of each write is added to sent at once (signals may look
// at it).
using PieceWriter = bool (*)(const char* bytes, size_t size, std::atomic<uint64_t>& sent, void* context);

// Writes the text not yet written, oldest first: the files, a piece at a
// time through piece (piece_size bytes of room), then the memory. A file
// that cannot be read loses the rest of its text, and the loss is
// remembered (hold_error). Returns false when write stopped short;
// unreadable is set when a file could not be read.
bool write_held(PieceWriter write, void* context, char* piece, size_t piece_size, bool& unreadable);

// Forgets all the text: the temporary files closed, memory empty.
void clear_held();

// Bytes of text kept and not yet written.
uint64_t unwritten();

// errno of the first failure to keep held text, 0 when none; and the
// message that says so, made ready for a signal handler (empty when none).
int hold_error();
const char* hold_loss_message(size_t& size);

}  // namespace output

#endif
