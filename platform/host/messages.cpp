#include "messages.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "common.h"
#include "host_state.h"
#include "shown_text.h"

namespace host {

void report(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n < 0)
        return;
    std::string text(static_cast<size_t>(n) + 1, '\0');
    va_start(args, format);
    vsnprintf(&text[0], text.size(), format, args);
    va_end(args);
    fprintf(stderr, "tavik: %s\n", shown_at_terminal(text.c_str()).c_str());
}

namespace {

// The name as a shell word, for a command to copy: quoted when it holds
// anything but letters, digits and . / _ - + , : @ %.
std::string shell_word(const char* name)
{
    bool plain = name[0] != '\0';
    for (const char* p = name; *p; ++p)
        if (!strchr("._/-+,:@%", *p) && !(*p >= 'a' && *p <= 'z') && !(*p >= 'A' && *p <= 'Z') &&
            !(*p >= '0' && *p <= '9'))
            plain = false;
    if (plain)
        return name;
    std::string word = "'";
    for (const char* p = name; *p; ++p)
        word += *p == '\'' ? std::string("'\\''") : std::string(1, *p);
    return word + "'";
}

bool begins_with(const PictureFile& f, size_t at, const char* bytes, size_t size)
{
    return f.head_size >= at + size && memcmp(f.head + at, bytes, size) == 0;
}

// What the first bytes of a file that is no GIF87a say it is: the name of
// a kind of picture ImageMagick can convert, or null for none known.
const char* picture_kind(const PictureFile& f)
{
    static const struct {
        size_t at;
        const char* bytes;
        size_t size;
        const char* kind;
    } kinds[] = {
        {0, "\x89PNG\r\n\x1a\n", 8, "a PNG"},
        {0, "\xff\xd8\xff", 3, "a JPEG"},
        {0, "BM", 2, "a BMP"},
        {0, "II*\0", 4, "a TIFF"},
        {0, "MM\0*", 4, "a TIFF"},
        {8, "WEBP", 4, "a WebP"},
        {4, "ftypavif", 8, "an AVIF"},
        {4, "ftypheic", 8, "a HEIF"},
        {4, "ftypmif1", 8, "a HEIF"},
        {0, "qoif", 4, "a QOI"},
    };
    for (const auto& k : kinds)
        if (begins_with(f, k.at, k.bytes, k.size) && (k.at != 8 || begins_with(f, 0, "RIFF", 4)))
            return k.kind;
    return nullptr;
}

// After "TAVIK ABORT - Not a GIF87a file.": what the file is, and how to
// make a GIF87a of it.
void report_not_gif87a(const char* name)
{
    const PictureFile& f = state->file;
    std::string word = shell_word(name);
    if (f.head_size == 0) {
        report("%s is empty", name);
    } else if (begins_with(f, 0, "GIF89a", 6)) {
        report("%s is a GIF89a file; --gif89a reads it, skipping its extension blocks, or ImageMagick "
               "rewrites it as GIF87a: convert %s GIF87:out.gif",
               name, word.c_str());
    } else if (const char* kind = picture_kind(f)) {
        report("%s looks like %s picture; ImageMagick makes a GIF87a of it: convert %s GIF87:out.gif", name, kind,
               word.c_str());
    }
}

}  // namespace

void report_picture_file()
{
    const char* name = ::options.file_name;
    const PictureFile& f = state->file;
    if (::options.file_name_too_long) {
        report("the file name is longer than %d characters", TAVIK_FILE_NAME_MAX);
    } else if (f.open_error != 0) {
        if (name[0] == '\0')
            report("no file name given");
        else
            report("%s: %s", name, strerror(f.open_error));
    } else if (f.opened && !begins_with(f, 0, "GIF87a", 6) && !(::options.gif89a && begins_with(f, 0, "GIF89a", 6))) {
        // read_header ends every run whose file does not begin so (or, with
        // --gif89a, as a GIF89a file).
        report_not_gif87a(name);
    }
}

}  // namespace host
