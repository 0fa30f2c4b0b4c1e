// libFuzzer target: the whole viewer, in-process, on the fuzzer's bytes. The
// leading bytes choose the switches and the standard input (fuzz_input.h);
// the rest is the picture file. Every run ends back here through host_run,
// whichever way the viewer ends it, with standard output kept in memory.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "fuzz_input.h"
#include "host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Case c = fuzz::split_input(data, size);

    std::vector<std::string> storage;
    storage.push_back("tavik");
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);

    HostInput input;
    input.file_from_memory = true;
    input.file_bytes = c.file.data();
    input.file_size = c.file.size();
    input.stdin_from_memory = true;
    input.stdin_bytes = reinterpret_cast<const uint8_t*>(c.stdin_text.data());
    input.stdin_size = c.stdin_text.size();
    input.stdout_to_memory = true;
    HostOptions options;
    options.monitor = MonitorChoice::none;

    int status = host_run(static_cast<int>(storage.size()), argv.data(), options, input);
    // Without output files the viewer's own statuses are the only ones.
    if (status != 0 && status != 1)
        abort();
    return 0;
}
