// The terminal guard: the one keeper of what a run changes in its terminal
// (the alternate screen, the keyboard's settings). The monitor and the
// console ask it for their changes; it makes them only while the process is
// in the terminal's foreground, gives the terminal back while the process is
// stopped by Ctrl-Z or continued in the background, takes it again when it
// is continued in the foreground, and puts it back when a signal ends the
// process, before the process ends as that signal would end it. Signals
// come in; what goes out is the terminal put back or taken again and, after
// a stop or a change of size, a wish for the picture to be drawn afresh.
#ifndef TAVIK_TERMINAL_GUARD_H
#define TAVIK_TERMINAL_GUARD_H

#include <termios.h>

namespace monitor {

// The alternate screen, the cursor hidden while the picture is up, and the
// way back.
const char open_sequence[] = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
const char close_sequence[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
const char kitty_delete_all[] = "\x1b_Ga=d,d=A\x1b\\";  // every image, and its data

// install() at the start of a run, on the viewer's thread, remove() at its
// end. Between the two, every signal whose default action ends the process
// (but those the process was started with ignored, and those a program
// running the host in-process handles itself) is handled on the viewer's
// thread, whichever thread it reached, and one at a time: the
// terminal is restored, at_ending_signal does what else must be done (it
// may only make async-signal-safe calls), and the process ends as the
// signal would, so that its status tells the signal. A second such signal
// while the first is being handled ends the process at once, after
// at_ending_signal(true). Interrupted system calls are restarted.
namespace guard {
void install(void (*at_ending_signal)(bool second));
void remove();

// Before the run changes the terminal on fd (1 for the screen, 0 for the
// keys): a process in the background stops, as the kernel stops a
// background job that changes its terminal, and goes on once it is
// continued in the foreground. False when the terminal is left to others
// for the rest of the run (no shell can continue the process there: an
// orphaned process group; or stopping is ignored).
bool claim(int fd);

// Where the run waits or draws: when the terminal was given back (Ctrl-Z,
// then bg) and the run still wants it, the process stops until it is
// continued in the foreground, and takes the terminal again.
void take_back();

// The terminal of fd is the run's to write on now: the process is in its
// foreground, and it was not left to others.
bool owns_terminal(int fd);

// The console's settings as found, and the run's settings, put on standard
// input's terminal now; false when that fails. keys_restored() puts back
// the settings as found (discard: the keys typed and not read go too).
bool keys_changed(const struct termios& as_found, const struct termios& now);
void keys_restored(bool discard);

// Opens the alternate screen (kitty_images: kitty images on it are deleted
// when it closes) and closes it again.
void open_screen(bool kitty_images);
void close_screen();

// Around each piece of a picture written to the alternate screen: false when
// the screen has been closed since screen_number() was taken at the start
// of the picture, and nothing more of it may be written.
// screen_still_up: the screen of that number is still open, and more of the
// picture may go.
int screen_number();
bool begin_picture_write(int screen);
bool screen_still_up(int screen);
void end_picture_write();
// True once after a stop and continue or a change of the terminal's size.
bool take_redraw();

// The waits for a key or a slow picture file: attention() is a count that
// moves on with every stop, continue and change of size. wait_readable
// waits in poll until fd has bytes to read (true), or until a signal comes
// (false: the caller takes the terminal back and redraws, then waits
// again); it does not begin when the count has moved on since seen, taken
// before the caller's last take_back, so that no signal is missed between
// the two (a shell's fg that sends none, right after its bg).
int attention();
bool wait_readable(int fd, int seen);
}  // namespace guard

}  // namespace monitor

#endif
