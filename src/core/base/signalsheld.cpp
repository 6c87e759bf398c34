/*
 * Saves the calling thread's signal mask while blocking signals, so destruction must happen on the
 * constructing thread.
 */
#include "base/signalsheld.h"

#include <pthread.h>

namespace digitprep {

SignalsHeldForNewThreads::SignalsHeldForNewThreads()
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
}

SignalsHeldForNewThreads::~SignalsHeldForNewThreads()
{
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

} // namespace digitprep
