#include "command_tail.h"

void split_command_tail(const uint8_t* tail, char* program_name, CommandLine& line)
{
    uint16_t length = tail[0];
    if (length > 127)
        length = 127;
    line.count = 0;
    line.list[line.count++] = program_name;
    uint16_t w = 0;
    uint16_t i = 1;
    for (;;) {
        while (i <= length && (tail[i] == ' ' || tail[i] == '\t'))
            ++i;
        if (i > length || tail[i] == '\r')
            break;
        line.list[line.count++] = line.text + w;
        bool quoted = false;
        for (; i <= length && tail[i] != '\r'; ++i) {
            char c = static_cast<char>(tail[i]);
            if (c == '"')
                quoted = !quoted;
            else if (!quoted && (c == ' ' || c == '\t'))
                break;
            else
                line.text[w++] = c;
        }
        line.text[w++] = '\0';
    }
    line.list[line.count] = 0;
}

bool asks_for_usage(const CommandLine& line)
{
    for (int i = 1; i < line.count; ++i) {
        const char* a = line.list[i];
        if (a[0] == '/' && a[1] == '?' && a[2] == '\0')
            return true;
    }
    return false;
}
