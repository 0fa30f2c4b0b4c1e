#include "terminal_guard.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace monitor {

namespace guard {

namespace {

// Signals whose default action ends the process (the real-time signals
// too, from SIGRTMIN on): the terminal is restored first. SIGTSTP (Ctrl-Z)
// gives the terminal back while the process is stopped and takes it again
// when it continues; a change of size, or a continue after any stop, has the
// picture drawn afresh.
const int ending_signals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,
    SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
const int other_signals[] = {SIGTSTP, SIGWINCH, SIGCONT};

// What each signal did before install(), and whether the guard handles it.
struct sigaction previous[NSIG];
bool handled[NSIG];
void (*ending_action)() = nullptr;
struct sigaction stop_action;
volatile sig_atomic_t installed = 0;
volatile sig_atomic_t keys_saved = 0;
struct termios saved_keys;
struct termios changed_keys;
std::atomic<int> screen_up{0};
std::atomic<int> screen_count{0};     // changes whenever the guard closes the screen
std::atomic<int> picture_writes{0};   // pieces of a picture being written now
std::atomic<int> redraw_wanted{0};
volatile sig_atomic_t screen_has_kitty_images = 0;

// CAN first ends whatever sequence the signal may have cut short.
const char restore_screen[] = "\x18\x1b[0m\x1b[?25h\x1b[?1049l";
const char restore_kitty_screen[] = "\x18\x1b_Ga=d,d=A\x1b\\\x1b[0m\x1b[?25h\x1b[?1049l";

// ending: the process is about to end, and keys typed at the terminal and
// not read go with it.
void restore_terminal(bool ending)
{
    if (screen_up.load()) {
        screen_up.store(0);
        screen_count.fetch_add(1);
        // Let a piece of picture that the drawing thread is writing finish
        // first (it writes no more once the screen is marked closed).
        for (int i = 0; i < 200 && picture_writes.load() != 0; ++i) {
            struct timespec pause = {0, 1000000};
            nanosleep(&pause, nullptr);
        }
        ssize_t ignored = screen_has_kitty_images
                              ? write(1, restore_kitty_screen, sizeof restore_kitty_screen - 1)
                              : write(1, restore_screen, sizeof restore_screen - 1);
        (void)ignored;
    }
    if (keys_saved) {
        keys_saved = 0;
        if (ending)
            tcflush(0, TCIFLUSH);
        tcsetattr(0, TCSANOW, &saved_keys);
    }
}

void on_other_signal(int signal_number)
{
    int saved_errno = errno;
    if (signal_number == SIGTSTP) {
        bool had_screen = screen_up.load() != 0;
        bool had_keys = keys_saved != 0;
        restore_terminal(false);
        // Stop as the default action would; the process goes on here when
        // it is continued.
        signal(SIGTSTP, SIG_DFL);
        sigset_t stop, old;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTSTP);
        pthread_sigmask(SIG_UNBLOCK, &stop, &old);
        raise(SIGTSTP);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        sigaction(SIGTSTP, &stop_action, nullptr);
        if (had_keys) {
            tcsetattr(0, TCSANOW, &changed_keys);
            keys_saved = 1;
        }
        if (had_screen) {
            ssize_t ignored = write(1, open_sequence, sizeof open_sequence - 1);
            (void)ignored;
            screen_up.store(1);
        }
    }
    redraw_wanted.store(1);
    errno = saved_errno;
}

void on_signal(int signal_number)
{
    // Only async-signal-safe calls: write, nanosleep, tcflush, tcsetattr,
    // what ending_action makes, signal, raise. The signal stays blocked
    // until the handler returns, so the one raised again is delivered then,
    // with the default action: the process ends as it would have without us.
    int saved_errno = errno;
    restore_terminal(true);
    if (ending_action)
        ending_action();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    errno = saved_errno;
}

// Sets the action for the signal unless it was ignored when the process
// started (nohup, a background job, SIGPIPE ignored by the parent): that
// stays as it is.
void take(int signal_number, const struct sigaction& action)
{
    if (signal_number <= 0 || signal_number >= NSIG || handled[signal_number])
        return;
    struct sigaction now;
    if (sigaction(signal_number, nullptr, &now) != 0 || now.sa_handler == SIG_IGN)
        return;
    if (sigaction(signal_number, &action, &previous[signal_number]) == 0)
        handled[signal_number] = true;
}

}  // namespace

void install(void (*at_ending_signal)())
{
    if (installed)
        return;
    ending_action = at_ending_signal;
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int s : ending_signals)
        take(s, action);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        take(s, action);
    // No SA_RESTART: a wait for a key or for the file returns, and the
    // host redraws before it waits again.
    stop_action = action;
    stop_action.sa_handler = on_other_signal;
    stop_action.sa_flags = 0;
    for (int s : other_signals)
        take(s, stop_action);
    installed = 1;
}

void remove()
{
    if (!installed)
        return;
    for (int s = 1; s < NSIG; ++s) {
        if (handled[s])
            sigaction(s, &previous[s], nullptr);
        handled[s] = false;
    }
    installed = 0;
    keys_saved = 0;
    screen_up.store(0);
    ending_action = nullptr;
}

void keys_switched(const struct termios* saved, const struct termios* now)
{
    keys_saved = 0;
    if (saved && now) {
        saved_keys = *saved;
        changed_keys = *now;
        keys_saved = 1;
    }
}

int screen_number()
{
    return screen_count.load();
}

bool begin_picture_write(int screen)
{
    picture_writes.fetch_add(1);
    if (screen_up.load() && screen_count.load() == screen)
        return true;
    picture_writes.fetch_sub(1);
    return false;
}

bool take_redraw()
{
    return redraw_wanted.exchange(0) != 0;
}

void end_picture_write()
{
    picture_writes.fetch_sub(1);
}

void screen_open(bool open, bool kitty_images)
{
    screen_has_kitty_images = kitty_images ? 1 : 0;
    screen_up.store(open ? 1 : 0);
}

}  // namespace guard

}  // namespace monitor
