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
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : stopSignals())
        sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, &previous_);
}

StopSignalsHeld::~StopSignalsHeld()
{
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

} // namespace digitprep
