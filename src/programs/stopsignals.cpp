#include "programs/stopsignals.h"

#include "base/saveguard.h"

#include <csignal>
#include <ctime>
#include <vector>

namespace digitprep {

namespace {

// Every signal that ends the program by default and comes from outside rather than from the
// instruction at work: Ctrl-C, kill, a closed terminal, a timer, a CPU time limit, the real-time
// signals. Left out are the signals of a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS,
// SIGABRT), which cannot wait and mean a crash; SIGXFSZ and SIGPIPE, which the policy ignores or
// a save cannot meet; and SIGKILL and SIGSTOP, which cannot be handled.
std::vector<int> stopSignals()
{
    std::vector<int> signals = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,  SIGALRM,
                                SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGXCPU, SIGSTKFLT};
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        signals.push_back(signal);
    return signals;
}

// How long the stop waits for the saves under way, in milliseconds.
constexpr int kLongestSaveWait = 5000;

// Lets the saves under way finish, removes the registered files and ends the process by signal,
// as it would have ended without the handler. Async-signal-safe.
extern "C" void stopAfterSaves(int signal)
{
    // A save interrupted on this very thread cannot be waited for here; it raises the signal
    // again as it ends.
    if (savestop::deferToSaveOnThisThread(signal))
        return;
    savestop::stopNewSaves();
    for (int waited = 0; savestop::savesUnderWay() > 0 && waited < kLongestSaveWait; ++waited) {
        const struct timespec millisecond = {0, 1000 * 1000};
        ::nanosleep(&millisecond, nullptr);
    }
    savestop::removeRegisteredFiles();
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    ::sigaction(signal, &byDefault, nullptr);
    // In the handler the signal is held until it returns, and then takes the default action.
    ::raise(signal);
}

} // namespace

void letSavesFinishOnStop()
{
    struct sigaction stopping = {};
    stopping.sa_handler = stopAfterSaves;
    // A save the signal lands in goes on where it was, and takes the signal up at its end.
    stopping.sa_flags = SA_RESTART;
    sigfillset(&stopping.sa_mask);
    for (int signal : stopSignals()) {
        struct sigaction previous;
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL
            && !(previous.sa_flags & SA_SIGINFO))
            ::sigaction(signal, &stopping, nullptr);
    }
}

} // namespace digitprep
