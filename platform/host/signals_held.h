// Every signal held back on the calling thread for as long as the object
// lives, so that no handler comes in between a change and the record of it
// (the terminal's settings and the guard's note of them; held text moved
// from memory to a file).
#ifndef TAVIK_SIGNALS_HELD_H
#define TAVIK_SIGNALS_HELD_H

#include <pthread.h>
#include <signal.h>

namespace host {

class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};

}  // namespace host

#endif
