#include "messages.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "common.h"
#include "host_state.h"
#include "picture_notes.h"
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

void append(void* context, const char* text, uint32_t length)
{
    static_cast<std::string*>(context)->append(text, length);
}

}  // namespace

void report_picture_file()
{
    const PictureFile& f = state->file;
    PictureFacts facts = {};
    facts.name = ::options.file_name;
    facts.name_too_long = ::options.file_name_too_long != 0;
    facts.open_failure = f.open_error != 0 ? strerror(f.open_error) : nullptr;
    facts.opened = f.opened;
    facts.head = f.head;
    facts.head_size = static_cast<uint32_t>(f.head_size);
    facts.gif89a = ::options.gif89a != 0;
    facts.gif89a_way = "--gif89a reads it";
    std::string note;
    if (picture_note(facts, append, &note))
        report("%s", note.c_str());
}

}  // namespace host
