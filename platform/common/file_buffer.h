// The picture file as the Linux program and the web page read it: the viewer
// asks for a few bytes at a time, and they come from a buffer of the
// platform's own, which is refilled a large read at a time from the
// platform's source (the file, the page's bytes) until a refill delivers
// nothing; from then on every read delivers 0.
// Freestanding, like the core: the web page's build has no library.
#ifndef TAVIK_FILE_BUFFER_H
#define TAVIK_FILE_BUFFER_H

#include <stdint.h>

struct FileBuffer {
    uint8_t bytes[65536];
    uint32_t held;  // bytes of the file in bytes: 0 to its size
    uint32_t next;  // the next one not yet delivered: 0 to held
    bool ended;     // a refill delivered nothing: every later read delivers 0
};

// Fills destination with up to capacity of the source's next bytes and says
// how many it delivered; 0 at the source's end (or a failure).
typedef uint32_t (*FileRefill)(uint8_t* destination, uint32_t capacity);

// Delivers up to count of the file's next bytes into destination, refilling
// the buffer from refill as it runs out; returns the count delivered, less
// than count only where the file ended.
uint16_t read_file_buffered(FileBuffer& b, FileRefill refill, void* destination, uint16_t count);

#endif
