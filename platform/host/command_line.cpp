#include "command_line.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "fit.h"
#include "host.h"
#include "messages.h"

#ifndef TAVIK_VERSION
#define TAVIK_VERSION "0.0.0"
#endif

namespace {

using host::report;

const char version_text[] =
    "tavik " TAVIK_VERSION "\n"
    "Copyright (c) 2026 the tavik developers; MIT licence: free to use, change and pass on, without warranty.\n";

const char usage_text[] =
    "Usage: tavik [-p] [-c] [-x:FACTOR] [-y:FACTOR] [host options] [FILE]\n"
    "Shows a GIF87a picture on an emulated Hercules graphics card (720 x 348),\n"
    "dithered to one bit per pixel, or prints the file's parameters.\n"
    "\n"
    "Viewer switches:\n"
    "  -p                       print mode: the file's and each image's parameters\n"
    "  -c                       list every colour map with its grey levels\n"
    "  -x:FACTOR                scale the picture along x by FACTOR (-x:2.25)\n"
    "  -y:FACTOR                scale the picture along y by FACTOR (-y:1.45)\n"
    "  FILE                     the picture; asked for when not given\n"
    "FACTOR starts at the fourth character (-x:2 and -x=2 alike). The page's\n"
    "pixels are 0.645 wide to 1 high: -y at 0.645 x -x keeps a picture's shape.\n"
    "\n"
    "Host options:\n"
    "  --screenshot=FILE        save the picture the card displayed as a PNG\n"
    "  --vram=FILE              save the card's 64 KiB of video memory at the end\n"
    "  --port-log=FILE          save every port write, one \"port value\" line each\n"
    "  --monitor=WHEN           show the card's screen: auto, terminal or none\n"
    "  --monitor-format=FORMAT  how it is drawn: auto, symbols, sixel, kitty, iterm,\n"
    "                           ascii (symbols are ASCII outside a UTF-8 locale)\n"
    "  --monitor-colors=COLORS  colours of symbols: auto (none when NO_COLOR is set),\n"
    "                           none, 16, 256 or full\n"
    "  --fit                    choose -x and -y so that the whole picture fits the\n"
    "                           page with its shape (said on standard error); a -x\n"
    "                           or -y given as well wins on its axis\n"
    "  --gif89a                 read GIF89a files too, skipping their extension\n"
    "                           blocks (transparency and timing are not shown)\n"
    "  --help                   print this text and exit\n"
    "  --version                print the version and the licence and exit\n"
    "auto, the default, shows the screen when standard output is a terminal and\n"
    "draws as the terminal's environment suggests. Any other argument that\n"
    "begins with \"--\" is refused: give a picture so named as ./--NAME.\n"
    "\n"
    "Keys: a run that reaches the file's terminator waits for Enter (not with\n"
    "</dev/null); a key pressed while the picture is drawn ends the run at the\n"
    "end of the row.\n"
    "\n"
    "Exit status: 0 at the terminator or a key press, 1 after an abort message,\n"
    "2 when standard output or an output file cannot be written or a host\n"
    "option is wrong, 128 + N when signal N ended the process (130: Ctrl-C).\n";

// Takes the value of "--name=VALUE" when the argument has that prefix.
bool option_value(const char* argument, const char* prefix, std::string& value)
{
    size_t n = strlen(prefix);
    if (strncmp(argument, prefix, n) != 0)
        return false;
    value = argument + n;
    return true;
}

// What a host option that takes a value calls it (as --help does), when
// the argument is that option without its "=VALUE"; else null.
const char* value_needed(const char* argument)
{
    static const char* const options[][2] = {
        {"--screenshot", "FILE"},   {"--vram", "FILE"},
        {"--port-log", "FILE"},     {"--monitor", "WHEN"},
        {"--monitor-format", "FORMAT"}, {"--monitor-colors", "COLORS"},
    };
    for (const auto& o : options)
        if (strcmp(argument, o[0]) == 0)
            return o[1];
    return nullptr;
}

// The index of value among the names (listed in the order of the option's
// enumeration), or -1 once the option's message is out.
int choice_of(const std::string& value, const char* option, const std::vector<const char*>& names)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (value == names[i])
            return static_cast<int>(i);
    std::string listed;
    for (size_t i = 0; i < names.size(); ++i)
        listed += std::string(i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    report("%s takes %s, not '%s'", option, listed.c_str(), value.c_str());
    return -1;
}

// The first bytes of the named picture, for --fit; none when it cannot be
// opened.
uint32_t picture_header(const char* name, uint8_t* header, uint32_t count)
{
    size_t got = 0;
    if (FILE* f = fopen(name, "rb")) {
        got = fread(header, 1, count, f);
        fclose(f);
    }
    return static_cast<uint32_t>(got);
}

// What --fit says, as a line of the host's own on standard error.
void say(const char* text)
{
    report("%s", text);
}

// Writes the text to standard output; false (and the reason said) when it
// cannot be written.
bool print_text(const char* text)
{
    if (fputs(text, stdout) >= 0 && fflush(stdout) == 0)
        return true;
    report("standard output: %s", strerror(errno));
    return false;
}

}  // namespace

int run_command_line(int argc, char** argv, const HostInput& input)
{
    HostOptions options;
    bool fit = false;
    std::vector<char*> viewer_arguments;
    viewer_arguments.push_back(argc > 0 ? argv[0] : const_cast<char*>("tavik"));
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        std::string value;
        if (strcmp(a, "--help") == 0)
            return print_text(usage_text) ? 0 : 2;
        if (strcmp(a, "--version") == 0)
            return print_text(version_text) ? 0 : 2;
        if (option_value(a, "--screenshot=", value) || option_value(a, "--vram=", value) ||
            option_value(a, "--port-log=", value)) {
            if (value.empty()) {
                report("%s needs a file name", a);
                return 2;
            }
            std::string& slot = a[2] == 's' ? options.screenshot_file
                               : a[2] == 'v' ? options.vram_file
                                             : options.port_log_file;
            slot = value;
            continue;
        }
        if (option_value(a, "--monitor=", value)) {
            int which = choice_of(value, "--monitor", {"auto", "terminal", "none"});
            if (which < 0)
                return 2;
            options.monitor = static_cast<MonitorChoice>(which);
            continue;
        }
        if (option_value(a, "--monitor-format=", value)) {
            int which = choice_of(value, "--monitor-format", {"auto", "symbols", "sixel", "kitty", "iterm", "ascii"});
            if (which < 0)
                return 2;
            options.monitor_format = static_cast<MonitorFormat>(which);
            continue;
        }
        if (option_value(a, "--monitor-colors=", value)) {
            int which = choice_of(value, "--monitor-colors", {"auto", "none", "16", "256", "full"});
            if (which < 0)
                return 2;
            options.monitor_colors = static_cast<MonitorColors>(which);
            continue;
        }
        if (strcmp(a, "--fit") == 0) {
            fit = true;
            continue;
        }
        if (strcmp(a, "--gif89a") == 0) {
            options.gif89a = true;
            continue;
        }
        if (const char* needed = value_needed(a)) {
            // "--screenshot out.png": the value must follow an "=".
            report("%s needs =%s", a, needed);
            return 2;
        }
        if (strncmp(a, "--", 2) == 0) {
            report("unknown option %s (see --help)", a);
            return 2;
        }
        viewer_arguments.push_back(argv[i]);
    }
    FitSwitches fit_switches_given;
    if (fit) {
        int n = static_cast<int>(viewer_arguments.size());
        viewer_arguments.resize(viewer_arguments.size() + 3, nullptr);
        n = add_fit_switches(n, viewer_arguments.data(), picture_header, say, fit_switches_given);
        if (n < 0)
            return 2;
        viewer_arguments.resize(static_cast<size_t>(n));
    }
    viewer_arguments.push_back(nullptr);
    return host_run(static_cast<int>(viewer_arguments.size() - 1), viewer_arguments.data(), options, input);
}
