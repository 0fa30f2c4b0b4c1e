// tavik on Linux: takes the host's own options out of the argument list,
// wherever they stand, and runs the viewer on the rest with the emulated
// Hercules card.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host.h"

#ifndef TAVIK_VERSION
#define TAVIK_VERSION "0.0.0"
#endif

namespace {

const char usage_text[] =
    "Usage: tavik [-p] [-c] [-x:FACTOR] [-y:FACTOR] [host options] [FILE]\n"
    "Shows a GIF87a picture on an emulated Hercules graphics card (720 x 348),\n"
    "dithered to one bit per pixel, or prints the file's parameters.\n"
    "\n"
    "Viewer switches:\n"
    "  -p            print the parameters of the file and of each image; no picture\n"
    "  -c            list every colour map with its grey levels\n"
    "  -x:FACTOR     stretch or shrink the picture horizontally (the number starts\n"
    "  -y:FACTOR     at the fourth character: -x:2, -x=0.5); the same vertically\n"
    "  FILE          the picture; asked for on the console when not given\n"
    "\n"
    "Host options:\n"
    "  --screenshot=FILE  save the picture the card displayed as a PNG\n"
    "  --vram=FILE        save the card's 64 KiB of video memory at the end\n"
    "  --port-log=FILE    save every port write, one \"port value\" line each\n"
    "  --monitor=auto|terminal|none\n"
    "                     show the card's screen in the terminal (auto: when\n"
    "                     standard output is a terminal)\n"
    "  --help, --version  print this text or the version and exit\n"
    "\n"
    "Exit status: 0 at the terminator or a key press, 1 after an abort message,\n"
    "2 when an output file cannot be written or a host option is wrong.\n";

// Takes the value of "--name=VALUE" when the argument has that prefix.
bool option_value(const char* argument, const char* prefix, std::string& value)
{
    size_t n = strlen(prefix);
    if (strncmp(argument, prefix, n) != 0)
        return false;
    value = argument + n;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // A standard stream closed by whoever started us would hand its number to
    // the picture file, which the console would then read: hold each one open
    // on /dev/null instead.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            return 2;
    }
    HostOptions options;
    std::vector<char*> viewer_arguments;
    viewer_arguments.push_back(argc > 0 ? argv[0] : const_cast<char*>("tavik"));
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        std::string value;
        if (strcmp(a, "--help") == 0) {
            fputs(usage_text, stdout);
            return 0;
        }
        if (strcmp(a, "--version") == 0) {
            printf("tavik %s\n", TAVIK_VERSION);
            return 0;
        }
        if (option_value(a, "--screenshot=", value) || option_value(a, "--vram=", value) ||
            option_value(a, "--port-log=", value)) {
            if (value.empty()) {
                fprintf(stderr, "tavik: %s needs a file name\n", a);
                return 2;
            }
            std::string& slot = a[2] == 's' ? options.screenshot_file
                               : a[2] == 'v' ? options.vram_file
                                             : options.port_log_file;
            slot = value;
            continue;
        }
        if (option_value(a, "--monitor=", value)) {
            if (value == "auto") {
                options.monitor = MonitorChoice::automatic;
            } else if (value == "terminal") {
                options.monitor = MonitorChoice::terminal;
            } else if (value == "none") {
                options.monitor = MonitorChoice::none;
            } else {
                fprintf(stderr, "tavik: --monitor takes auto, terminal or none, not '%s'\n", value.c_str());
                return 2;
            }
            continue;
        }
        viewer_arguments.push_back(argv[i]);
    }
    viewer_arguments.push_back(nullptr);
    return host_run(static_cast<int>(viewer_arguments.size() - 1), viewer_arguments.data(), options);
}
