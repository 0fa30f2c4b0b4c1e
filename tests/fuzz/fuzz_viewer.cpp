// libFuzzer target: the whole viewer, in-process, on the fuzzer's bytes. The
// leading bytes choose the switches and the standard input (fuzz_input.h);
// the rest is the picture file. Every run ends back here through host_run,
// whichever way the viewer ends it, with standard output kept in memory.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "host.h"

namespace {

struct Outcome {
    int status;
    std::string out;
};

Outcome run(const std::vector<std::string>& args, const fuzz::Case& c, bool gif89a = false)
{
    std::vector<std::string> arguments = {"tavik"};
    arguments.insert(arguments.end(), args.begin(), args.end());
    HostOptions options;
    options.monitor = MonitorChoice::none;
    options.gif89a = gif89a;

    int status = host_run(arguments, options, memory_input(c.file, c.stdin_text));
    // Without output files the viewer's own statuses are the only ones.
    if (status != 0 && status != 1)
        abort();
    return Outcome{status, host_stdout_text()};
}

// The abort message a run ended with, or nothing.
std::string abort_message(const std::string& out)
{
    size_t at = out.rfind("TAVIK ABORT - ");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Case c = fuzz::split_input(data, size);
    Outcome display = run(c.args, c);

    // Print mode decodes the whole stream as display mode does, only without
    // plotting: with no key to end the drawing, both end the same way.
    bool print = std::find(c.args.begin(), c.args.end(), "-p") != c.args.end();
    if (!print && c.stdin_text.empty()) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "-p");
        Outcome printed = run(args, c);
        if (printed.status != display.status || abort_message(printed.out) != abort_message(display.out))
            abort();
    }

    // A file refused as no GIF87a, or ended at an extension block, runs on
    // with --gif89a.
    std::string message = abort_message(display.out);
    if (message == "TAVIK ABORT - Not a GIF87a file." || message == "TAVIK ABORT - unimplemented GIF extension found.")
        run(c.args, c, true);
    return 0;
}
