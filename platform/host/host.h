// The Linux platform under the viewer: the picture file, standard input and
// output, the keyboard test, text to number, the end of the process, and the
// emulated Hercules card behind the port and video-memory functions. A run
// is started with host_run, which returns the run's exit status whichever way
// the viewer ends it. The files the host options ask for (screenshot, video
// memory, port log) are created before the run starts and written at its end.
#ifndef TAVIK_HOST_H
#define TAVIK_HOST_H

#include <stdint.h>

#include <string>
#include <vector>

#include "hercules_card.h"

enum class MonitorChoice { automatic, terminal, none };
// How the monitor draws, and in how many colours; automatic: as libchafa
// judges the terminal from its environment. symbols are block symbols where
// the locale's character set is UTF-8, else ASCII ones; ascii asks for
// ASCII symbols whatever the locale.
enum class MonitorFormat { automatic, symbols, sixel, kitty, iterm, ascii };
enum class MonitorColors { automatic, none, colors_16, colors_256, full };

struct HostOptions {
    std::string screenshot_file;  // empty: no screenshot
    std::string vram_file;        // empty: no video-memory dump
    std::string port_log_file;    // empty: no port log
    MonitorChoice monitor = MonitorChoice::automatic;
    MonitorFormat monitor_format = MonitorFormat::automatic;
    MonitorColors monitor_colors = MonitorColors::automatic;
    bool gif89a = false;  // GIF89a read too, its extension blocks skipped
};

// The display adapter at the card's ports: the emulated Hercules card; a
// plain monochrome display adapter, whose display status shows the
// horizontal sync but not the vertical one (bit 7 stays set here); or none
// at all (every read FFh).
// Port writes reach the emulated card whatever the choice.
enum class Adapter { hercules, monochrome, none };

// Where a run's picture file and standard input come from. By default the
// named file and file descriptor 0; a test or fuzzer can give bytes instead,
// and a PC without the Hercules card.
struct HostInput {
    Adapter adapter = Adapter::hercules;
    bool file_from_memory = false;
    const uint8_t* file_bytes = nullptr;  // the picture file, whatever name is opened
    size_t file_size = 0;
    bool stdin_from_memory = false;
    const uint8_t* stdin_bytes = nullptr;
    size_t stdin_size = 0;
    bool stdout_to_memory = false;  // keep standard output in host_stdout_text()
};

// A run wholly in memory: the picture file's bytes (whatever name is opened),
// standard input's bytes, standard output kept. Both are read in place, so
// they must outlive the run.
HostInput memory_input(const std::vector<uint8_t>& file, const std::string& stdin_text);

// Runs the viewer with the argument list (argv[0] the program's name, host
// options already taken out) and returns the exit status: 0 or 1 from the
// viewer; 2 when standard output or an output file could not be written (a
// file that cannot be created ends the run before it starts).
int host_run(int argc, char** argv, const HostOptions& options, const HostInput& input = HostInput{});

// The same with the argument list as strings, the program's name first.
int host_run(const std::vector<std::string>& arguments, const HostOptions& options, const HostInput& input);

// The emulated card as the last run left it.
const card::HerculesCard& host_card();

// Every port write of the last run, in order: port, value.
const std::vector<std::pair<uint16_t, uint8_t>>& host_port_writes();

// The port reads of the last run: how many, and how many of them came after
// a port write.
struct PortReads {
    uint32_t count = 0;
    uint32_t after_a_write = 0;
};
PortReads host_port_reads();

// Standard output of the last run, when it was kept in memory.
const std::string& host_stdout_text();

#endif
