// The files the host options ask for: the screenshot (a PNG of the picture
// the card displayed), the video memory and the port log. Before the run
// starts each is looked at as the kernel would look at it for this process
// (links followed only where the kernel would follow them), and refused
// when it cannot be written or when it is a file the run reads or writes
// otherwise (standard output, standard error, another output, and once it
// is open the picture); then it gets a temporary file beside it, so that
// nothing is left to fail at the end but the writing itself. At the end of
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
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace host {

// Which file a name stands for, to tell whether two names are one file:
// the file itself where it exists, else the name it is to have in its
// folder.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;  // of the file, or where it does not exist of its folder
    ino_t inode = 0;
    std::string name{};  // where it does not exist: its name in the folder
    bool harmless = false;  // a memory device (/dev/null): anything may share it
};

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
    FileIdentity identity{};
    long name_max = 255;    // the longest name the target's folder takes
};

// The named temporary files of the output files, for a signal that ends
// the process to remove.
extern const char* volatile unwritten_files[3];
extern volatile sig_atomic_t unwritten_count;

// Makes an output file's temporary file (or opens a file written in place);
// false when it cannot be had for writing, with the reason in why. An
// existing file keeps its contents until it is replaced at the end. Refused
// as well: an output that is standard output (unless standard output is
// kept in memory: stdout_kept), standard error, or one of the earlier
// outputs.
bool create_output(OutputFile& f, OutputFile* const* earlier, int earlier_count, bool stdout_kept,
                   std::string& why);

// The output the file opened as fd is, when it is one (a picture that is
// an output); else null.
const OutputFile* output_that_is(int fd, OutputFile* const* outputs, int count);

// Closes an output file that is not to be written: its temporary file goes,
// and the file named stays as it was.
void drop_output(OutputFile& f);

// Says on standard error that the file cannot be written, and why.
void report_output_file(const OutputFile& f, const std::string& why);

// Keeps the picture the card displays for the screenshot file.
void capture_screenshot();

// Writes the outputs the host options ask for; returns 2 when one of them
// cannot be written, else the status given.
int write_outputs(int status);

}  // namespace host

#endif
