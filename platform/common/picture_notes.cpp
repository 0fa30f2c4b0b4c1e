#include "picture_notes.h"

#include "platform.h"

// The longest file name the viewer takes, as decimal text.
#define TAVIK_TEXT_OF(x) #x
#define TAVIK_DECIMAL(x) TAVIK_TEXT_OF(x)

namespace {

struct Note {
    NoteText text;
    void* context;
};

void say(const Note& n, const char* text)
{
    uint32_t length = 0;
    while (text[length] != '\0')
        ++length;
    n.text(n.context, text, length);
}

bool is_in(char c, const char* set)
{
    for (; *set != '\0'; ++set)
        if (*set == c)
            return true;
    return false;
}

// The name as a shell word, for a command to copy: quoted when it holds
// anything but letters, digits and . / _ - + , : @ %.
void say_shell_word(const Note& n, const char* name)
{
    bool plain = name[0] != '\0';
    for (const char* p = name; *p != '\0'; ++p)
        if (!is_in(*p, "._/-+,:@%") && !(*p >= 'a' && *p <= 'z') && !(*p >= 'A' && *p <= 'Z') &&
            !(*p >= '0' && *p <= '9'))
            plain = false;
    if (plain) {
        say(n, name);
        return;
    }
    say(n, "'");
    const char* from = name;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '\'') {
            n.text(n.context, from, static_cast<uint32_t>(p - from));
            say(n, "'\\''");
            from = p + 1;
        }
    }
    say(n, from);
    say(n, "'");
}

bool begins_with(const PictureFacts& f, uint32_t at, const char* bytes, uint32_t size)
{
    if (f.head_size < at + size)
        return false;
    for (uint32_t i = 0; i < size; ++i)
        if (f.head[at + i] != static_cast<uint8_t>(bytes[i]))
            return false;
    return true;
}

// What the first bytes of a file that is no GIF87a say it is: the name of
// a kind of picture ImageMagick can convert, or null for none known.
const char* picture_kind(const PictureFacts& f)
{
    static const struct {
        uint32_t at;
        const char* bytes;
        uint32_t size;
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
    for (uint32_t i = 0; i < sizeof kinds / sizeof kinds[0]; ++i)
        if (begins_with(f, kinds[i].at, kinds[i].bytes, kinds[i].size) &&
            (kinds[i].at != 8 || begins_with(f, 0, "RIFF", 4)))
            return kinds[i].kind;
    return 0;
}

// After "TAVIK ABORT - Not a GIF87a file.": what the file is, and how to
// make a GIF87a of it.
bool not_gif87a_note(const Note& n, const PictureFacts& f)
{
    if (f.head_size == 0) {
        say(n, f.name);
        say(n, " is empty");
        return true;
    }
    if (begins_with(f, 0, "GIF89a", 6)) {
        say(n, f.name);
        say(n, " is a GIF89a file; ");
        say(n, f.gif89a_way);
        say(n, ", skipping its extension blocks, or ImageMagick rewrites it as GIF87a: convert ");
        say_shell_word(n, f.name);
        say(n, " GIF87:out.gif");
        return true;
    }
    if (const char* kind = picture_kind(f)) {
        say(n, f.name);
        say(n, " looks like ");
        say(n, kind);
        say(n, " picture; ImageMagick makes a GIF87a of it: convert ");
        say_shell_word(n, f.name);
        say(n, " GIF87:out.gif");
        return true;
    }
    return false;
}

}  // namespace

bool picture_note(const PictureFacts& f, NoteText text, void* context)
{
    Note n = {text, context};
    if (f.name_too_long) {
        say(n, "the file name is longer than " TAVIK_DECIMAL(TAVIK_FILE_NAME_MAX) " characters");
        return true;
    }
    if (f.open_failure != 0) {
        if (f.name[0] == '\0') {
            say(n, "no file name given");
        } else {
            say(n, f.name);
            say(n, ": ");
            say(n, f.open_failure);
        }
        return true;
    }
    // read_header ends every run whose file does not begin so (or, with
    // --gif89a, as a GIF89a file).
    if (f.opened && !begins_with(f, 0, "GIF87a", 6) && !(f.gif89a && begins_with(f, 0, "GIF89a", 6)))
        return not_gif87a_note(n, f);
    return false;
}
