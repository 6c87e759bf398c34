#include "base/processpolicy.h"

#include <csignal>
#include <cstring>
#include <ctime>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace digitprep {

namespace {

// The files the handler removes, registered by the objects that name them. A handful is plenty:
// a run keeps one such file at a time.
constexpr int kRegistrySlots = 16;
std::atomic<const RemovedOnStop *> registry[kRegistrySlots];

// The saves under way on every thread, and whether a stop signal's handler has begun.
std::atomic<int> savesInProgress{0};
std::atomic<bool> stopping{false};

// Whether the calling thread is inside a save, and a stop signal that arrived on it meanwhile: the
// handler cannot wait on a thread for the save it interrupted there, so the save's end takes the
// signal up.
thread_local volatile std::sig_atomic_t savingOnThisThread = 0;
thread_local volatile std::sig_atomic_t deferredSignal = 0;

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
void stopProcess(int signal)
{
    // A save that starts from now on waits for the end; those under way are let finish. Both
    // sides go through sequentially consistent operations, so a save either sees the stop or is
    // counted here.
    stopping.store(true);
    for (int waited = 0; savesInProgress.load() > 0 && waited < kLongestSaveWait; ++waited) {
        const struct timespec millisecond = {0, 1000 * 1000};
        ::nanosleep(&millisecond, nullptr);
    }
    for (const std::atomic<const RemovedOnStop *> &slot : registry)
        if (const RemovedOnStop *file = slot.load(std::memory_order_acquire))
            file->removeNow();
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    ::sigaction(signal, &byDefault, nullptr);
    // In the handler the signal is held until it returns, and then takes the default action.
    ::raise(signal);
}

extern "C" void removeRegisteredAndStop(int signal)
{
    if (savingOnThisThread) {
        deferredSignal = signal;
        return;
    }
    stopProcess(signal);
}

void removeRegisteredFilesOnStop()
{
    struct sigaction removing = {};
    removing.sa_handler = removeRegisteredAndStop;
    // A save the signal lands in goes on where it was, and takes the signal up at its end.
    removing.sa_flags = SA_RESTART;
    sigfillset(&removing.sa_mask);
    for (int signal : stopSignals()) {
        struct sigaction previous;
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL
            && !(previous.sa_flags & SA_SIGINFO))
            ::sigaction(signal, &removing, nullptr);
    }
}

} // namespace

void installProcessPolicy(Program program)
{
    ::signal(SIGXFSZ, SIG_IGN);
    if (program == Program::CommandLine)
        ::signal(SIGPIPE, SIG_IGN);
    // The C library gives every thread a memory arena of its own, each reserving 64 MiB of address
    // space: under a limit on address space (ulimit -v) that a one-thread run fits, a run with
    // workers could then fail where the one-thread run does not, so there the workers share the
    // one arena. Without a limit each keeps its own, so that their small allocations do not
    // wait for each other's lock.
    struct rlimit addressSpace;
    if (::getrlimit(RLIMIT_AS, &addressSpace) != 0 || addressSpace.rlim_cur != RLIM_INFINITY)
        ::mallopt(M_ARENA_MAX, 1);
    removeRegisteredFilesOnStop();
}


RemovedOnStop::RemovedOnStop()
{
    path_[0] = '\0';
    for (std::atomic<const RemovedOnStop *> &slot : registry) {
        const RemovedOnStop *empty = nullptr;
        if (slot.compare_exchange_strong(empty, this, std::memory_order_acq_rel)) {
            registered_ = true;
            return;
        }
    }
}

RemovedOnStop::~RemovedOnStop()
{
    if (!registered_)
        return;
    for (std::atomic<const RemovedOnStop *> &slot : registry) {
        const RemovedOnStop *self = this;
        if (slot.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel))
            return;
    }
}

bool RemovedOnStop::arm(const QByteArray &path)
{
    if (!registered_ || std::size_t(path.size()) >= sizeof path_)
        return false;
    std::memcpy(path_, path.constData(), std::size_t(path.size()) + 1);
    armed_.store(true, std::memory_order_release);
    return true;
}

void RemovedOnStop::disarm()
{
    armed_.store(false, std::memory_order_release);
}

void RemovedOnStop::removeNow() const
{
    if (armed_.load(std::memory_order_acquire))
        ::unlink(path_);
}

SaveInProgress::SaveInProgress()
{
    savingOnThisThread = 1;
    savesInProgress.fetch_add(1);
    if (!stopping.load())
        return;
    savesInProgress.fetch_sub(1);
    savingOnThisThread = 0;
    // Another thread is ending the process; nothing but that end ends the wait.
    for (;;)
        ::pause();
}

SaveInProgress::~SaveInProgress()
{
    savesInProgress.fetch_sub(1);
    savingOnThisThread = 0;
    if (const int signal = deferredSignal)
        stopProcess(signal);
}

} // namespace digitprep
