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

}  // namespace

void finish(const char* message)
{
    if (!options.print_mode)
        leave_graphics_mode();
    if (message[0] != '\0')
        platform_print("%s\n", message);
    platform_print("%s", trademark_notice);
    platform_exit(message[0] != '\0' ? 1 : 0);
}
