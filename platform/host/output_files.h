// The files the host options ask for: the screenshot (a PNG of the picture
// the card displayed), the video memory and the port log. Each is created,
// or found there, before the run starts, so that one that cannot be had
// ends the run before the card is touched; all are written at the end of
// the run from the card, the kept screenshot and the logged port writes.
// Until then the files this run created are listed for a signal that ends
// the process to remove again.
#ifndef TAVIK_OUTPUT_FILES_H
#define TAVIK_OUTPUT_FILES_H

#include <signal.h>

#include <string>

namespace host {

// An output file of the host options: created before the run, written at
// its end.
struct OutputFile {
    const char* what = "";  // as the messages name it
    std::string name;       // empty: not asked for
    int fd = -1;
    bool created = false;   // this run created the file (it did not exist)
};

// The output files this run created and has not written yet, for a signal
// that ends the process to remove again.
extern const char* volatile unwritten_files[3];
extern volatile sig_atomic_t unwritten_count;

// Creates an output file, or finds it there; false with errno set when it
// cannot be had for writing. An existing file keeps its contents until it
// is written at the end.
bool create_output(OutputFile& f);

// Closes an output file that is not to be written; one this run created
// goes again.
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
