// tavik on Linux: the process around the command line (command_line.h),
// which runs the viewer with the emulated Hercules card.
#include <fcntl.h>

#include "command_line.h"

int main(int argc, char** argv)
{
    // A standard stream closed by whoever started us would hand its number to
    // the picture file, which the console would then read: hold each one open
    // on /dev/null instead. Standard output is held open for reading only,
    // so that every write to it fails as it would closed (EBADF): the text is
    // lost, and the run says so and fails.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY) != fd)
            return 2;
    }
    return run_command_line(argc, argv);
}
