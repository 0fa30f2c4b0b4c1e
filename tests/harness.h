// Runs the whole viewer in-process on bytes given by the test: the picture
// file, standard input and the arguments; returns what came out (exit
// status, standard output, every port write, the card's video memory).
#ifndef TAVIK_TEST_HARNESS_H
#define TAVIK_TEST_HARNESS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host.h"

struct RunResult {
    int status = -1;
    std::string out;
    std::vector<std::pair<uint16_t, uint8_t>> port_writes;
    std::vector<uint8_t> vram;  // all 64 KiB
    card::HerculesCard card;    // the card as the run left it
};

// args are the viewer's arguments after the program name. The file bytes are
// what any opened name reads; stdin_text is standard input.
inline RunResult run_viewer(const std::vector<std::string>& args, const std::vector<uint8_t>& file,
                            const std::string& stdin_text = "", const HostOptions& host_options = HostOptions{})
{
    std::vector<std::string> storage;
    storage.push_back("tavik");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);

    HostInput input;
    input.file_from_memory = true;
    input.file_bytes = file.data();
    input.file_size = file.size();
    input.stdin_from_memory = true;
    input.stdin_bytes = reinterpret_cast<const uint8_t*>(stdin_text.data());
    input.stdin_size = stdin_text.size();
    input.stdout_to_memory = true;
    HostOptions o = host_options;
    o.monitor = MonitorChoice::none;

    RunResult r;
    r.status = host_run(static_cast<int>(storage.size()), argv.data(), o, input);
    r.out = host_stdout_text();
    r.port_writes = host_port_writes();
    r.card = host_card();
    r.vram.assign(r.card.memory, r.card.memory + card::memory_size);
    return r;
}

#endif
