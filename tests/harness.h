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

// args are the viewer's arguments after the program name; input says where
// the file and standard input come from (standard output is always kept).
inline RunResult run_host(const std::vector<std::string>& args, HostInput input,
                          const HostOptions& host_options = HostOptions{})
{
    std::vector<std::string> arguments = {"tavik"};
    arguments.insert(arguments.end(), args.begin(), args.end());
    input.stdout_to_memory = true;
    HostOptions o = host_options;
    o.monitor = MonitorChoice::none;

    RunResult r;
    r.status = host_run(arguments, o, input);
    r.out = host_stdout_text();
    r.port_writes = host_port_writes();
    r.card = host_card();
    r.vram.assign(r.card.memory, r.card.memory + card::memory_size);
    return r;
}

// The file bytes are what any opened name reads; stdin_text is standard input.
inline RunResult run_viewer(const std::vector<std::string>& args, const std::vector<uint8_t>& file,
                            const std::string& stdin_text = "", const HostOptions& host_options = HostOptions{})
{
    return run_host(args, memory_input(file, stdin_text), host_options);
}

#endif
