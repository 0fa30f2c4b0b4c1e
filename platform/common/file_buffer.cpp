/*
 * Serves small reads from the caller's buffer and calls refill only once every held byte is
 * delivered; ended persists between calls, so a finished source isn't asked again.
 */
#include "file_buffer.h"

uint16_t read_file_buffered(FileBuffer& b, FileRefill refill, void* destination, uint16_t count)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint16_t delivered = 0;
    while (delivered < count && !b.ended) {
        if (b.next == b.held) {
            b.next = 0;
            b.held = refill(b.bytes, sizeof b.bytes);
            if (b.held == 0) {
                b.ended = true;
                break;
            }
        }
        uint32_t n = b.held - b.next;
        // With 3 bytes held and 10 wanted, this pass copies 3 and the next refills for the other
        // 7.
        if (n > static_cast<uint32_t>(count - delivered))
            n = count - delivered;
        __builtin_memcpy(out + delivered, b.bytes + b.next, n);
        b.next += n;
        delivered = static_cast<uint16_t>(delivered + n);
    }
    return delivered;
}
