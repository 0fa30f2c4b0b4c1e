#include "typed_line.h"

int read_typed_line(int (*next_byte)(), char* buffer, uint16_t capacity)
{
    uint16_t length = 0;
    bool fits = true;
    for (;;) {
        int c = next_byte();
        if (c < 0 || c == '\n')
            break;
        if (length + 1 < capacity && c != '\0')
            buffer[length++] = static_cast<char>(c);
        else
            fits = false;
    }
    buffer[length] = '\0';
    return fits ? length : -1;
}
