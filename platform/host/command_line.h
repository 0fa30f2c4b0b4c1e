// tavik's command line on Linux: the host's own options taken out of the
// argument list, wherever they stand, and the viewer run on the rest with
// the emulated Hercules card. Every other argument that begins with "--" is
// refused, so that a mistyped option is never taken for a file name: a
// picture whose name begins so is given as ./--name. In goes the argument
// list (and, for a run in-process, where standard input comes from); out
// comes the exit status, after --help, --version and the messages on
// standard error.
#ifndef TAVIK_COMMAND_LINE_H
#define TAVIK_COMMAND_LINE_H

#include "host.h"

int run_command_line(int argc, char** argv, const HostInput& input = HostInput{});

#endif
