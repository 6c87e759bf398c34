#pragma once

#include <signal.h>

namespace digitprep {

// Holds every signal on the calling thread for as long as it lives, then puts the thread's mask
// back. A thread started meanwhile takes the mask with it and keeps holding every signal, so
// that a stop signal always lands on a thread of the program's own, whose handler lets the saves
// under way finish.
class SignalsHeldForNewThreads
{
public:
    SignalsHeldForNewThreads();
    ~SignalsHeldForNewThreads();

    SignalsHeldForNewThreads(const SignalsHeldForNewThreads &) = delete;
    SignalsHeldForNewThreads &operator=(const SignalsHeldForNewThreads &) = delete;

private:
    sigset_t before_;
};

} // namespace digitprep
