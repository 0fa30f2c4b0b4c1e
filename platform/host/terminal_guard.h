// The terminal guard: whatever a run changed in the terminal (the
// alternate screen, the keyboard's settings) is put back when the process
// is ended by a signal, before it ends as that signal would end it, and
// while it is stopped by Ctrl-Z. The monitor and the console tell it what
// they change; the process's signals come in; what goes out is the
// terminal put back and, after a stop or a change of size, a wish for the
// picture to be drawn afresh.
#ifndef TAVIK_TERMINAL_GUARD_H
#define TAVIK_TERMINAL_GUARD_H

#include <termios.h>

namespace monitor {

// The alternate screen, the cursor hidden while the picture is up, and the
// way back.
const char open_sequence[] = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
const char close_sequence[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
const char kitty_delete_all[] = "\x1b_Ga=d,d=A\x1b\\";  // every image, and its data

// The terminal guard. install() at the start of a run, remove() at its end;
// between the two, every signal whose default action ends the process (but
// those the process was started with ignored) restores the terminal, has
// at_ending_signal do what else must be done (it may only make
// async-signal-safe calls), and then ends the process as the signal would,
// so that its status tells the signal. SIGTSTP gives the terminal back while
// the process is stopped.
namespace guard {
void install(void (*at_ending_signal)());
void remove();
// The console's settings to put back, and the settings the run has now
// (taken again after a stop); nullptr, nullptr once they are back. A signal
// that ends the process while they are changed also discards the keys
// typed and not read, so that none reach the shell.
void keys_switched(const struct termios* saved, const struct termios* now);
// Whether the alternate screen is up, and whether kitty images on it are to
// be deleted when it closes.
void screen_open(bool open, bool kitty_images);
// Around each piece of a picture written to the alternate screen: false when
// the screen has been closed since screen_number() was taken at the start
// of the picture, and nothing more of it may be written.
int screen_number();
bool begin_picture_write(int screen);
void end_picture_write();
// True once after a stop and continue or a change of the terminal's size.
bool take_redraw();
}  // namespace guard

}  // namespace monitor

#endif
