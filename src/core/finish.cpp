#include "finish.h"

#include "common.h"
#include "hercules.h"
#include "platform.h"

namespace {

// The trademark notice that ends every run through finish.
const char trademark_notice[] =
    "\n"
    "\t     GIF and 'Graphics Interchange Format'\n"
    "\tare trademarks (tm) of CompuServe Incorporated,\n"
    "\t            an H&R Block Company.\n";

// The message (if not empty) on a line of its own, the notice, the end of
// the process: status 1 after a message, 0 after the empty one.
TAVIK_NORETURN void end_with(const char* message)
{
    if (message[0] != '\0')
        platform_print("%s\n", message);
    platform_print("%s", trademark_notice);
    platform_exit(message[0] != '\0' ? 1 : 0);
}

}  // namespace

void finish(const char* message)
{
    if (!options.print_mode)
        leave_graphics_mode();
    end_with(message);
}

void finish_without_card(const char* message)
{
    end_with(message);
}
