// How an input of the command-line fuzz target is turned into an argument
// list and a picture, shared by the target and by the seed maker so that a
// seed means what it was made to mean.
//
//   byte 0: the number of arguments, 0 to 15 (the low 4 bits)
//   then per argument a kind byte (Kind, the low 4 bits); a name takes one
//   more byte (its index in the names, modulo their count), a text a length
//   byte (0 to 31) and that many bytes, a word one byte (its index in words)
//   then the picture file (all the rest). Missing bytes count as zero.
//
// Output files are only ever named from the names (the scratch folder's and
// a few devices), so that nothing outside the folder is written; free text
// loses its slashes and its '='.
#ifndef TAVIK_ARGUMENT_INPUT_H
#define TAVIK_ARGUMENT_INPUT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace fuzz {

enum Kind : uint8_t {
    print_mode, colour_listing, x_switch, y_switch,  // -p, -c, -x TEXT, -y TEXT
    picture, screenshot, vram, port_log,             // NAME, --screenshot=NAME, ...
    monitor, monitor_format, monitor_colors,         // --monitor=TEXT, ...
    fit, gif89a,                                     // --fit, --gif89a
    long_option,                                     // "--" TEXT
    free_text,                                       // TEXT
    word,                                            // one of words
};

// The names, in the scratch folder (its path and a slash before each that
// does not begin with one) or devices.
inline std::vector<std::string> argument_names(const std::string& folder)
{
    const std::vector<std::string> in_folder = {
        "in.gif", "copy.gif", "hard.gif", "link", "loop", "dangling", "folder", "folder/x", "out", "./in.gif",
        "missing/x", std::string(250, 'n'), std::string(256, 'n'),
    };
    std::vector<std::string> names;
    for (const std::string& n : in_folder)
        names.push_back(folder + "/" + n);
    for (const char* n : {"", "/dev/null", "/dev/full", "/dev/stdout", "/dev/stderr"})
        names.push_back(n);
    return names;
}

// The words a host option may be misspelt as, or given without its value.
const char* const argument_words[] = {
    "--help", "--version", "--screenshot", "--vram", "--port-log", "--monitor", "--monitor-format",
    "--monitor-colors", "--screenshot=", "--monitor=terminal", "--monitor-format=ascii", "-",
    "--monitor-colors=none", "--", "-x", "-y",
};

struct ArgumentReader {
    const uint8_t* data;
    size_t size;
    size_t at;

    uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string text(bool plain)
    {
        size_t length = byte() & 31;
        std::string t;
        for (size_t i = 0; i < length; ++i) {
            char c = static_cast<char>(byte());
            if (!plain || (c != '/' && c != '='))
                t += c;
        }
        return t;
    }
};

// The argument list (after the program's name) and the picture of an input.
inline std::vector<std::string> split_arguments(const uint8_t* data, size_t size, const std::string& folder,
                                                std::vector<uint8_t>& picture_file)
{
    const std::vector<std::string> names = argument_names(folder);
    ArgumentReader in{data, size, 0};
    std::vector<std::string> args;
    int count = in.byte() & 15;
    for (int i = 0; i < count; ++i) {
        switch (in.byte() & 15) {
        case print_mode: args.push_back("-p"); break;
        case colour_listing: args.push_back("-c"); break;
        case x_switch: args.push_back("-x" + in.text(false)); break;
        case y_switch: args.push_back("-y" + in.text(false)); break;
        case picture: args.push_back(names[in.byte() % names.size()]); break;
        case screenshot: args.push_back("--screenshot=" + names[in.byte() % names.size()]); break;
        case vram: args.push_back("--vram=" + names[in.byte() % names.size()]); break;
        case port_log: args.push_back("--port-log=" + names[in.byte() % names.size()]); break;
        case monitor: args.push_back("--monitor=" + in.text(false)); break;
        case monitor_format: args.push_back("--monitor-format=" + in.text(false)); break;
        case monitor_colors: args.push_back("--monitor-colors=" + in.text(false)); break;
        case fit: args.push_back("--fit"); break;
        case gif89a: args.push_back("--gif89a"); break;
        case long_option: args.push_back("--" + in.text(true)); break;
        case free_text: args.push_back(in.text(true)); break;
        default: args.push_back(argument_words[in.byte() % (sizeof argument_words / sizeof argument_words[0])]); break;
        }
    }
    picture_file.assign(data + (in.at < size ? in.at : size), data + size);
    return args;
}

}  // namespace fuzz

#endif
