#include "printing.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "host_state.h"
#include "output.h"
#include "shown_text.h"
#include "platform.h"

namespace host {

void flush_output()
{
    if (!state->input.stdout_to_memory)
        output::flush();
}

}  // namespace host

using host::state;

void platform_print(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return;
    std::string big;
    const char* p = text;
    if (static_cast<size_t>(n) >= sizeof text) {
        // Longer than the line buffer (a long file name): format again in full.
        big.assign(static_cast<size_t>(n) + 1, '\0');
        va_start(args, format);
        vsnprintf(&big[0], big.size(), format, args);
        va_end(args);
        p = big.data();
    }
    if (state->input.stdout_to_memory)
        state->out_kept.append(p, static_cast<size_t>(n));
    else
        output::append(p, static_cast<size_t>(n));
}

const char* platform_shown_name(const char* name)
{
    // At a terminal a control character in the name would act on the
    // terminal: it is shown as '?', as ls shows it. Elsewhere the name goes
    // out as given.
    if (!state->stdout_terminal)
        return name;
    state->shown_name = host::shown_at_terminal(name);
    return state->shown_name.c_str();
}
