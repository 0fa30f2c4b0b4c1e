// libFuzzer target: the Linux program's whole command line, host options
// included, run in-process on the files of a scratch folder made afresh for
// every input: the picture (argument_input.h splits the input), a second
// copy of it, a hard link and a symbolic link to it, a loop of links, a link
// to nothing, a folder. Standard input is empty and standard output
// /dev/null. Besides the sanitizers it checks that every run ends with
// status 0, 1 or 2, and that the picture is never changed.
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

#include "argument_input.h"
#include "command_line.h"
#include "fit.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch;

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
    std::vector<uint8_t> picture;
    std::vector<std::string> args = fuzz::split_arguments(data, size, scratch.string(), picture);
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
