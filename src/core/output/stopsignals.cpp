#include "output/stopsignals.h"

#include "base/processpolicy.h"

#include <pthread.h>

namespace digitprep {

namespace {

// How many holds the calling thread is inside.
thread_local int holdDepth = 0;

} // namespace

StopSignalsHeld::StopSignalsHeld()
{
    if (holdDepth++ > 0)
        return;
    // Built once: a save holds the signals every time, and the set never changes.
    static const sigset_t stops = [] {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : stopSignals())
            sigaddset(&set, signal);
        return set;
    }();
    pthread_sigmask(SIG_BLOCK, &stops, &previous_);
}

StopSignalsHeld::~StopSignalsHeld()
{
    if (--holdDepth == 0)
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

} // namespace digitprep
