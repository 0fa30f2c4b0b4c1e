#include "terminal_guard.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "output.h"
#include "signal_output.h"
#include "signals_held.h"

namespace monitor {

namespace guard {

namespace {

// Signals whose default action ends the process (the real-time signals
// too, from SIGRTMIN on): the terminal is restored first. SIGTSTP (Ctrl-Z)
// gives the terminal back while the process is stopped; SIGCONT takes it
// again in the foreground (or gives it back in the background); a change of
// size, or a continue after any stop, has the picture drawn afresh.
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
// Signals the kernel raises at a fault in the thread that made it: handled
// where they happen, as is a signal a thread raises itself.
const int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// What each signal did before install(), and whether the guard handles it.
struct sigaction previous[NSIG];
bool handled[NSIG];
void (*ending_action)(bool second) = nullptr;
struct sigaction stop_action;
volatile sig_atomic_t installed = 0;
pid_t viewer_thread = 0;  // the thread every signal is handled on
sigset_t ending_set;      // the signals of ending_signals and the real-time ones
volatile sig_atomic_t ending = 0;  // a handler of an ending signal is at work
struct timespec ending_began;      // when it began
// Signals that come within this time of the first are taken as sent with
// it (kill -TERM; kill -HUP): the process ends by the first, its text
// written. One that comes later ends the process at once.
const long together_ms = 100;

// What the run wants of the terminal, and what of it is on the terminal now.
volatile sig_atomic_t keys_wanted = 0;   // the run's settings differ from those found
volatile sig_atomic_t keys_applied = 0;  // and they are on the terminal
struct termios saved_keys;
struct termios changed_keys;
volatile sig_atomic_t screen_wanted = 0;
std::atomic<int> screen_up{0};        // the alternate screen is open on the terminal
std::atomic<int> screen_count{0};     // changes whenever the guard closes the screen
std::atomic<int> picture_writes{0};   // pieces of a picture being written now
std::atomic<int> redraw_wanted{0};
volatile sig_atomic_t screen_has_kitty_images = 0;
// The terminal was given back (a stop, or a continue in the background)
// while the run wants it; abandoned: it stays with others for the run.
volatile sig_atomic_t handed_back = 0;
volatile sig_atomic_t abandoned = 0;
// Counts the signals after which the terminal may want taking back or the
// picture drawing afresh (a stop, a continue, a change of size).
std::atomic<int> attention_count{0};
// How long a process that wants its terminal back waits in the background
// for the foreground before it stops, and how often it looks.
const int foreground_grace_ms = 300;
const int foreground_check_ms = 10;

// CAN first ends whatever sequence the signal may have cut short.
const char restore_screen[] = "\x18\x1b[0m\x1b[?25h\x1b[?1049l";
const char restore_kitty_screen[] = "\x18\x1b_Ga=d,d=A\x1b\\\x1b[0m\x1b[?25h\x1b[?1049l";

// The process is in the foreground of fd's terminal (or fd is no terminal
// with job control: nothing to wait for).
bool in_foreground(int fd)
{
    pid_t group = tcgetpgrp(fd);
    return group < 0 || group == getpgrp();
}

bool all_in_foreground()
{
    return in_foreground(0) && in_foreground(1);
}

using host::SignalsHeld;

// Closes the alternate screen from a handler.
void restore_screen_now()
{
    if (!screen_up.load())
        return;
    screen_up.store(0);
    screen_count.fetch_add(1);
    // Let a piece of picture that the drawing thread is writing finish
    // first: it asks before each write whether the screen is still up, and
    // writes no more once it is marked closed.
    for (int i = 0; i < 200 && picture_writes.load() != 0; ++i) {
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    if (screen_has_kitty_images)
        output::write_bounded(restore_kitty_screen, sizeof restore_kitty_screen - 1);
    else
        output::write_bounded(restore_screen, sizeof restore_screen - 1);
}

// Puts the keys back as found from a handler; discard: the keys typed and
// not read go too (the process ends, and none may reach the shell).
void restore_keys_now(bool discard)
{
    if (!keys_applied)
        return;
    keys_applied = 0;
    if (discard)
        tcflush(0, TCIFLUSH);
    tcsetattr(0, TCSANOW, &saved_keys);
}

// The terminal given back while the run still wants it.
void hand_back()
{
    bool held = keys_applied || screen_up.load();
    restore_keys_now(false);
    restore_screen_now();
    if (held)
        handed_back = 1;
}

// After a continue: in the foreground the terminal is taken again; in the
// background whatever the run still holds of it is given back (the keys'
// settings are the shell's by now: they are left as they are).
void after_continue()
{
    if (all_in_foreground()) {
        if (handed_back && !abandoned) {
            handed_back = 0;
            if (keys_wanted && tcsetattr(0, TCSANOW, &changed_keys) == 0)
                keys_applied = 1;
            if (screen_wanted) {
                screen_up.store(1);
                output::write_bounded(open_sequence, sizeof open_sequence - 1);
            }
        }
    } else if (keys_applied || screen_up.load()) {
        keys_applied = 0;
        restore_screen_now();
        handed_back = 1;
    }
    redraw_wanted.store(1);
}

// A signal that reached another thread goes on to the viewer's, where
// the handlers run one at a time; a fault is handled where it happened.
bool sent_on(int signal_number, const siginfo_t* info)
{
    if (gettid() == viewer_thread)
        return false;
    if (info && info->si_code <= 0 && info->si_pid == getpid())
        return false;  // sent by this process: a thread's abort()
    if (info && info->si_code > 0)
        for (int s : fault_signals)
            if (s == signal_number)
                return false;
    tgkill(getpid(), viewer_thread, signal_number);
    return true;
}

// Ends the process by the signal, at once, as its default action does.
[[noreturn]] void end_by(int signal_number)
{
    signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}

void on_other_signal(int signal_number, siginfo_t* info, void*)
{
    if (sent_on(signal_number, info))
        return;
    int saved_errno = errno;
    attention_count.fetch_add(1);
    if (signal_number == SIGTSTP) {
        hand_back();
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
        after_continue();
    } else if (signal_number == SIGCONT) {
        after_continue();
    } else {
        redraw_wanted.store(1);
    }
    errno = saved_errno;
}

void on_signal(int signal_number, siginfo_t* info, void*)
{
    // Only async-signal-safe calls: write, poll, nanosleep, clock_gettime,
    // tcflush, tcsetattr, fcntl, what ending_action makes, signal, raise.
    // Every signal is held back while the terminal is restored; then the
    // ending signals are let in, so that a second one ends the process at
    // once.
    if (sent_on(signal_number, info))
        return;
    if (ending) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long since_ms = (now.tv_sec - ending_began.tv_sec) * 1000 + (now.tv_nsec - ending_began.tv_nsec) / 1000000;
        if (since_ms < together_ms)
            return;
        if (ending_action)
            ending_action(true);
        end_by(signal_number);
    }
    clock_gettime(CLOCK_MONOTONIC, &ending_began);
    ending = 1;
    output::begin_ending();
    restore_keys_now(true);
    restore_screen_now();
    pthread_sigmask(SIG_UNBLOCK, &ending_set, nullptr);
    if (ending_action)
        ending_action(false);
    end_by(signal_number);
}

// Sets the action for the signal where it has its default action. One that
// was ignored when the process started (nohup, a background job, SIGPIPE
// ignored by the parent) stays as it is, and so does one that a program
// running the host in-process handles itself (the fuzzer's timer and crash
// handlers, a sanitizer's).
void take(int signal_number, const struct sigaction& action)
{
    if (signal_number <= 0 || signal_number >= NSIG || handled[signal_number])
        return;
    struct sigaction now;
    if (sigaction(signal_number, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_DFL)
        return;
    if (sigaction(signal_number, &action, &previous[signal_number]) == 0)
        handled[signal_number] = true;
}

// Whether a shell could continue the process group: the kernel discards a
// stop in an orphaned one, where no member's parent is in the session but
// outside the group. Looked at through our own parent, as the members of a
// job share the shell that started them.
bool shell_can_continue()
{
    pid_t parent = getppid();
    return getsid(parent) == getsid(0) && getpgid(parent) != getpgrp();
}

// Stops the process, as the kernel stops a background job that would change
// its terminal (SIGTTOU), until it is continued in the foreground of fd's
// terminal. A shell's fg continues a job only when it knows the job to be
// stopped: bash, given "bg; fg", puts the job in the foreground without a
// continue, since bg has just set it running. So the process first waits a
// while for the foreground, and stops only when none comes. The stop is
// then made pending while every signal is held back, and the foreground
// looked at once more before it is let in: a continue that comes in between
// discards it, so that the process is not left stopped after a shell has
// put it in the foreground and continued it. False where no shell could
// continue it.
bool stop_until_foreground(int fd)
{
    if (!shell_can_continue())
        return false;
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    for (;;) {
        for (int waited = 0; waited < foreground_grace_ms; waited += foreground_check_ms) {
            if (in_foreground(fd))
                return true;
            struct timespec pause = {0, foreground_check_ms * 1000000L};
            nanosleep(&pause, nullptr);
        }
        SignalsHeld held;
        if (in_foreground(fd))
            return true;
        raise(SIGTTOU);
        if (in_foreground(fd)) {
            struct timespec none = {0, 0};
            sigtimedwait(&ttou, nullptr, &none);
            return true;
        }
        // Let in as held ends: stopped until a continue, or discarded by one.
    }
}

}  // namespace

void install(void (*at_ending_signal)(bool second))
{
    if (installed)
        return;
    ending_action = at_ending_signal;
    viewer_thread = gettid();
    ending = 0;
    handed_back = 0;
    abandoned = 0;
    sigemptyset(&ending_set);
    for (int s : ending_signals)
        sigaddset(&ending_set, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        sigaddset(&ending_set, s);
    struct sigaction action = {};
    action.sa_sigaction = on_signal;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    for (int s : ending_signals)
        take(s, action);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        take(s, action);
    // Calls interrupted by these are restarted; the waits for a key or
    // for the file wait in poll, which returns, and the host redraws before
    // it waits again.
    stop_action = action;
    stop_action.sa_sigaction = on_other_signal;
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
    keys_wanted = 0;
    keys_applied = 0;
    screen_wanted = 0;
    screen_up.store(0);
    handed_back = 0;
    ending_action = nullptr;
}

bool claim(int fd)
{
    if (abandoned)
        return false;
    if (!in_foreground(fd)) {
        // Where stopping is ignored or held back, the kernel would hand the
        // terminal over instead of stopping the process: it is left alone.
        struct sigaction ttou;
        sigset_t mask;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        if (sigaction(SIGTTOU, nullptr, &ttou) != 0 || ttou.sa_handler != SIG_DFL || sigismember(&mask, SIGTTOU) ||
            !stop_until_foreground(fd)) {
            abandoned = 1;
            return false;
        }
    }
    if (handed_back) {
        SignalsHeld held;
        after_continue();
    }
    return true;
}

void take_back()
{
    if (handed_back && !abandoned)
        claim(screen_wanted ? 1 : 0);
}

bool owns_terminal(int fd)
{
    return !abandoned && !handed_back && in_foreground(fd);
}

bool keys_changed(const struct termios& as_found, const struct termios& now)
{
    SignalsHeld held;
    bool apply = !handed_back && !abandoned;
    if (apply && tcsetattr(0, TCSANOW, &now) != 0)
        return false;
    saved_keys = as_found;
    changed_keys = now;
    keys_wanted = 1;
    keys_applied = apply ? 1 : 0;
    return true;
}

void keys_restored(bool discard)
{
    SignalsHeld held;
    if (keys_applied) {
        if (discard)
            tcflush(0, TCIFLUSH);
        tcsetattr(0, TCSANOW, &saved_keys);
    }
    keys_applied = 0;
    keys_wanted = 0;
    if (!screen_wanted)
        handed_back = 0;
}

void open_screen(bool kitty_images)
{
    screen_has_kitty_images = kitty_images ? 1 : 0;
    screen_wanted = 1;
    if (handed_back || abandoned)
        return;
    // The guard learns of it first: a signal in between closes a screen
    // that is not open yet, which does no harm.
    screen_up.store(1);
    output::write_now(open_sequence, sizeof open_sequence - 1);
}

void close_screen()
{
    screen_wanted = 0;
    if (!keys_wanted)
        handed_back = 0;
    if (!screen_up.load())
        return;
    if (screen_has_kitty_images)
        output::write_now(kitty_delete_all, sizeof kitty_delete_all - 1);
    output::write_now(close_sequence, sizeof close_sequence - 1);
    // Only now: a signal before this closes the screen again, which does no
    // harm.
    screen_up.store(0);
    screen_count.fetch_add(1);
}

int screen_number()
{
    return screen_count.load();
}

bool begin_picture_write(int screen)
{
    picture_writes.fetch_add(1);
    if (screen_still_up(screen))
        return true;
    picture_writes.fetch_sub(1);
    return false;
}

bool screen_still_up(int screen)
{
    return screen_up.load() && screen_count.load() == screen;
}

void end_picture_write()
{
    picture_writes.fetch_sub(1);
}

bool take_redraw()
{
    return redraw_wanted.exchange(0) != 0;
}

int attention()
{
    return attention_count.load();
}

bool wait_readable(int fd, int seen)
{
    // Every signal is held back while the count is looked at, and let in
    // only for the wait itself: one that comes after the look interrupts
    // the wait, one that came before it keeps the wait from beginning.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    int ready = 0;
    if (attention_count.load() == seen) {
        struct pollfd wanted = {fd, POLLIN, 0};
        ready = ppoll(&wanted, 1, nullptr, &old);
        if (ready < 0 && errno != EINTR)
            ready = 1;  // the read says what is wrong
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ready > 0;
}

}  // namespace guard

}  // namespace monitor
