#include "output/stopsignals.h"

#include <pthread.h>

namespace digitprep {

std::vector<int> stopSignals()
{
    std::vector<int> signals = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                                SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGXCPU, SIGSTKFLT};
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        signals.push_back(signal);
    return signals;
}

StopSignalsHeld::StopSignalsHeld()
{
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
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

} // namespace digitprep
