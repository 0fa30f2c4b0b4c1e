// What the Linux program and the web page add, at the end of a run, to what
// the viewer said about its picture file: why the file could not be opened,
// and what a file that is no GIF87a looks like, with the command that makes
// a GIF87a of it. The platform gives the facts (the name, its own words for
// why an open failed and for reading a GIF89a file, the file's first bytes)
// and a function that takes the note's text in pieces; the platform adds its
// "tavik: " and the line end.
// Freestanding, like the core: the web page's build has no library.
#ifndef TAVIK_PICTURE_NOTES_H
#define TAVIK_PICTURE_NOTES_H

#include <stdint.h>

// The first bytes of the file that a note looks at.
const uint32_t note_head_size = 16;

struct PictureFacts {
    const char* name;          // the file name as the viewer was given it
    bool name_too_long;        // longer than the viewer takes: refused before any open
    const char* open_failure;  // why the open failed, in the platform's words; null when it did not
    bool opened;               // the open succeeded
    const uint8_t* head;       // the file's first bytes as read: head_size of them
    uint32_t head_size;        // 0 to note_head_size
    bool gif89a;               // GIF89a files are read (--gif89a)
    const char* gif89a_way;    // how the platform reads a GIF89a file: "--gif89a reads it"
};

// Takes a piece of the note: length bytes of text (no zero byte among them).
typedef void (*NoteText)(void* context, const char* text, uint32_t length);

// Hands the note, if there is one, to text in pieces, and says whether there
// was one.
bool picture_note(const PictureFacts& facts, NoteText text, void* context);

#endif
