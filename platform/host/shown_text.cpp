#include "shown_text.h"

#include <stdint.h>

#include "utf8_locale.h"

namespace host {

std::string shown_at_terminal(const char* text)
{
    std::string shown;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    // Outside UTF-8 a byte of 80h or more may be a control character of the
    // terminal's own character set (in ISO 8859, 80h to 9Fh are C1: 9Bh is
    // CSI), so each one is shown as '?', as ls shows it in such a locale.
    bool utf8 = locale_is_utf8();
    while (*p != 0) {
        unsigned lead = *p;
        if (lead < 0x80 || !utf8) {
            shown += lead < 0x20 || lead == 0x7F || lead >= 0x80 ? '?' : static_cast<char>(lead);
            ++p;
            continue;
        }
        // A UTF-8 character: its length from the lead byte, its code point
        // from the whole; overlong forms and surrogates are no characters.
        int length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        uint32_t code = lead & (0x7Fu >> length);
        int i = 1;
        for (; i < length && (p[i] & 0xC0) == 0x80; ++i)
            code = (code << 6) | (p[i] & 0x3Fu);
        bool valid = length > 0 && i == length && !(length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) &&
                     !(length == 4 && (code < 0x10000 || code > 0x10FFFF));
        if (!valid) {
            shown += '?';
            ++p;
            continue;
        }
        if (code < 0xA0)
            shown += '?';  // C1
        else
            shown.append(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
        p += length;
    }
    return shown;
}

}  // namespace host
