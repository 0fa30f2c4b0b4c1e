// The DOS command line as an argument list. DOS hands a program the text
// typed after its name as the command tail at offset 80h of the program
// segment prefix: a length byte, then up to 127 characters ended by CR.
#ifndef TAVIK_COMMAND_TAIL_H
#define TAVIK_COMMAND_TAIL_H

#include <stdint.h>

// Room for the arguments of any tail. An argument takes at least one
// character of the tail plus one blank or quote, so the tail's size bounds
// both arrays.
struct CommandLine {
    char text[256];   // the arguments, a zero after each
    char* list[130];  // the program's name, the arguments, a null pointer
    int count;        // entries of list before the null pointer
};

// Splits a command tail into line: list[0] is program_name, the arguments
// follow. Runs of blanks and tabs separate arguments; a double quote starts
// or ends a quoted stretch, in which blanks and tabs are kept; the quotes
// themselves are dropped, so "" is an empty argument. No wildcard is
// expanded. A length byte above 127 is taken as 127.
void split_command_tail(const uint8_t* tail, char* program_name, CommandLine& line);

// Whether an argument is /?, the switch that asks a DOS program for its
// usage (no DOS file can be named so).
bool asks_for_usage(const CommandLine& line);

#endif
