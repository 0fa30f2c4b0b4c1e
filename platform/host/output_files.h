// The files the host options ask for: the screenshot (a PNG of the picture
// the card displayed), the video memory and the port log. Each gets a
// temporary file beside it before the run starts, so that a folder that
// cannot be written ends the run before the card is touched; at the end of
// the run the contents (from the card, the kept screenshot and the logged
// port writes) go into it, and only once it is complete and on the disk is
// it renamed over the file named. A run that fails or is killed leaves an
// existing file as it was. A name that is no regular file (a device, a
// FIFO) is written in place. Until the end the named temporary files (where
// the file system has no unnamed ones) are listed for a signal that ends
// the process to remove.
#ifndef TAVIK_OUTPUT_FILES_H
#define TAVIK_OUTPUT_FILES_H

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace host {

// An output file of the host options: created before the run, written at
// its end.
struct OutputFile {
    const char* what = "";  // as the messages name it
    std::string name;       // empty: not asked for
    int fd = -1;            // where the contents go: the temporary file, or the file itself
    std::string target{};   // the file the contents replace: the name, its links followed
    std::string temporary{};  // the temporary file's name; empty while it has none
    bool in_place = false;  // no regular file: written in place
    mode_t mode = 0;        // the permissions the file gets
};

// The named temporary files of the output files, for a signal that ends
// the process to remove.
extern const char* volatile unwritten_files[3];
extern volatile sig_atomic_t unwritten_count;

// Makes an output file's temporary file (or opens a file written in place);
// false with errno set when it cannot be had for writing. An existing file
// keeps its contents until it is replaced at the end.
bool create_output(OutputFile& f);

// Closes an output file that is not to be written: its temporary file goes,
// and the file named stays as it was.
void drop_output(OutputFile& f);

// Says on standard error that the file cannot be written, and why (errno).
void report_output_file(const OutputFile& f);

// Keeps the picture the card displays for the screenshot file.
void capture_screenshot();

// Writes the outputs the host options ask for; returns 2 when one of them
// cannot be written, else the status given.
int write_outputs(int status);

}  // namespace host

#endif
