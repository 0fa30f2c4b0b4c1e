// The picture file of a run, behind platform_open_file and
// platform_read_file: the named file, or bytes the caller gives instead.
// The viewer asks for a few bytes at a time and gets them in order, from a
// buffer of the host's own, until the file ends; after that every read
// delivers 0. For the messages after the run it keeps why an open failed
// and the file's first bytes.
#ifndef TAVIK_PICTURE_FILE_H
#define TAVIK_PICTURE_FILE_H

#include <stddef.h>
#include <stdint.h>

#include "file_buffer.h"
#include "picture_notes.h"

namespace host {

// The picture file, read through a buffer of the host's own so that the
// viewer's one-byte requests cost no system call each.
struct PictureFile {
    int fd = -1;
    bool may_wait = false;  // no regular file: a read may wait (a pipe, a FIFO)
    bool opened = false;  // the viewer's open succeeded
    int open_error = 0;   // errno of an open that failed, 0 when none did
    uint8_t head[note_head_size];  // the file's first bytes as delivered, for the notes
    size_t head_size = 0;
    const uint8_t* memory = nullptr;  // file bytes given by the caller instead of a file
    size_t memory_size = 0;
    size_t memory_position = 0;
    FileBuffer buffer = {};  // ended at the file's end or a read error
};

}  // namespace host

#endif
