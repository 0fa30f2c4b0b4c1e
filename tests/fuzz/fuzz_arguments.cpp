// libFuzzer target: the Linux program's whole command line, host options
// included, run in-process on the files of a scratch folder made afresh for
// every input: the picture (the fuzzer's bytes after the argument list), a
// second copy of it, a hard link and a symbolic link to it, a loop of links,
// a link to nothing, a folder. Output files are only ever named from that
// folder's names and a few devices, so that nothing outside it is written;
// free text loses its slashes and its '='. Standard input is empty and
// standard output /dev/null. Besides the sanitizers it checks that every
// run ends with status 0, 1 or 2, and that the picture is never changed.
//
//   byte 0: the number of arguments, 0 to 15 (the low 4 bits)
//   then per argument a kind byte (below, the low 4 bits); a name takes one
//   more byte (its index in names), a text a length byte (0 to 31) and that
//   many bytes
//   then the picture file (all the rest). Missing bytes count as zero.
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command_line.h"
#include "fit.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch;

const std::string long_name(250, 'n');
const std::string too_long_name(256, 'n');

// What an output or the picture may be named: the scratch folder's files
// (kept and new), and devices that hold nothing or fail.
std::vector<std::string> names()
{
    std::string s = scratch.string() + "/";
    return {s + "in.gif",  s + "copy.gif", s + "hard.gif", s + "link", s + "loop",      s + "dangling",
            s + "folder",  s + "folder/x", s + "out",      s + "./in.gif", s + "missing/x", s + long_name,
            s + too_long_name, "",         "/dev/null",  "/dev/full", "/dev/stdout", "/dev/stderr"};
}

// The words a host option may be misspelt as, or given without its value.
const char* const words[] = {"--help",          "--version",        "--screenshot", "--vram",
                             "--port-log",      "--monitor",        "--monitor-format", "--monitor-colors",
                             "--screenshot=",   "--monitor=terminal", "--monitor-format=ascii", "-",
                             "--monitor-colors=none", "--",          "-x",           "-y"};

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    uint8_t byte() { return at < size ? data[at++] : 0; }
    // A text of the input; without slashes and '=' when free text could name
    // a file to write.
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

std::vector<std::string> arguments_of(Reader& in)
{
    const std::vector<std::string> named = names();
    std::vector<std::string> args;
    int count = in.byte() & 15;
    for (int i = 0; i < count; ++i) {
        uint8_t kind = in.byte() & 15;
        switch (kind) {
        case 0: args.push_back("-p"); break;
        case 1: args.push_back("-c"); break;
        case 2: args.push_back("-x" + in.text(false)); break;
        case 3: args.push_back("-y" + in.text(false)); break;
        case 4: args.push_back(named[in.byte() % named.size()]); break;
        case 5: args.push_back("--screenshot=" + named[in.byte() % named.size()]); break;
        case 6: args.push_back("--vram=" + named[in.byte() % named.size()]); break;
        case 7: args.push_back("--port-log=" + named[in.byte() % named.size()]); break;
        case 8: args.push_back("--monitor=" + in.text(false)); break;
        case 9: args.push_back("--monitor-format=" + in.text(false)); break;
        case 10: args.push_back("--monitor-colors=" + in.text(false)); break;
        case 11: args.push_back("--fit"); break;
        case 12: args.push_back("--gif89a"); break;
        case 13: args.push_back("--" + in.text(true)); break;
        case 14: args.push_back(in.text(true)); break;
        default: args.push_back(words[in.byte() % (sizeof words / sizeof words[0])]); break;
        }
    }
    return args;
}

void write_file(const fs::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> read_file(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void make_scratch(const std::vector<uint8_t>& picture)
{
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(scratch))
        fs::remove_all(e.path(), ignored);
    write_file(scratch / "in.gif", picture);
    write_file(scratch / "copy.gif", picture);
    fs::create_hard_link(scratch / "in.gif", scratch / "hard.gif");
    fs::create_symlink("in.gif", scratch / "link");
    fs::create_symlink("loop", scratch / "loop");
    fs::create_symlink("nothing/here", scratch / "dangling");
    fs::create_directory(scratch / "folder");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string pattern = (fs::temp_directory_path() / "tavik_fuzz_XXXXXX").string();
    if (!mkdtemp(&pattern[0]))
        abort();
    scratch = pattern;
    atexit([] {
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    });
    // No terminal and no keyboard: standard output goes nowhere, standard
    // input is empty.
    int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0)
        abort();
    close(null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    std::vector<std::string> args = arguments_of(in);
    std::vector<uint8_t> picture(data + (in.at < size ? in.at : size), data + size);
    make_scratch(picture);

    std::vector<std::string> storage = {"tavik"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    HostInput input;
    input.stdin_from_memory = true;
    int status = run_command_line(static_cast<int>(storage.size()), argv.data(), input);
    if (status < 0 || status > 2)
        abort();

    // The picture the viewer took (the last argument that is none of its
    // switches, host options aside) is left as it was.
    std::vector<char*> viewer = {argv[0]};
    for (size_t i = 1; i + 1 < argv.size(); ++i)
        if (storage[i].compare(0, 2, "--") != 0)
            viewer.push_back(argv[i]);
    const char* name = fit_picture_name(static_cast<int>(viewer.size()), viewer.data());
    if (name && name[0] != '\0') {
        std::string s = scratch.string() + "/";
        const std::string p = name;
        bool original = p == s + "in.gif" || p == s + "hard.gif" || p == s + "link" || p == s + "./in.gif";
        if (original && read_file(scratch / "in.gif") != picture)
            abort();
        if (p == s + "copy.gif" && read_file(scratch / "copy.gif") != picture)
            abort();
    }
    return 0;
}
