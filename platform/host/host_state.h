// The state of one run of the viewer on Linux, shared by the host's files:
// what each of the host's jobs keeps (the picture file, the console, the
// output files, the terminal's monitor), the emulated card, and the place
// the run jumps back to at its end. host_run sets it up at the start of a
// run; the platform functions work on it; it lives until the process ends.
#ifndef TAVIK_HOST_STATE_H
#define TAVIK_HOST_STATE_H

#include <setjmp.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "console.h"
#include "hercules_card.h"
#include "host.h"
#include "monitor.h"
#include "output_files.h"
#include "picture_file.h"

namespace host {

struct HostState {
    HostOptions options;
    HostInput input;
    PictureFile file;
    ConsoleInput console;
    bool stdout_terminal = false;  // standard output is a terminal
    std::string out_kept;   // standard output kept for the caller
    std::string shown_name; // the file name as shown at a terminal
    OutputFile screenshot_file, vram_file, port_log_file;
    OutputFile* outputs[3] = {&screenshot_file, &vram_file, &port_log_file};
    std::vector<std::pair<uint16_t, uint8_t>> port_writes;
    PortReads port_reads;
    bool graphics_shown = false;    // the card has displayed graphics with the video on
    bool have_screenshot = false;
    card::Picture screenshot;
    monitor::TerminalMonitor monitor;  // the card's screen in the terminal
    jmp_buf run_end;
    int exit_status = 0;
};

const int output_count = 3;

// Closes every output file of the run unwritten: it is refused, or the run
// ends before anything was drawn.
void drop_outputs();

// The card the viewer drives, and the state of the run under way.
extern card::HerculesCard the_card;
extern HostState* state;

}  // namespace host

#endif
