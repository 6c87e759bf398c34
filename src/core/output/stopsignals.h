#pragma once

#include <csignal>
#include <vector>

namespace digitprep {

// Every signal that ends the program by default and comes from outside rather than from the
// instruction at work: Ctrl-C, kill, a closed terminal, a timer, a CPU time limit, the real-time
// signals. Left out are the signals of a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS,
// SIGABRT), which a mask cannot defer and which mean a crash; SIGXFSZ and SIGPIPE, which both
// programs ignore or cannot meet in a save; and SIGKILL and SIGSTOP, which cannot be held.
std::vector<int> stopSignals();

// Holds back the stop signals while it lives. One that arrives meanwhile takes effect when it
// ends, so it cannot end the program between creating a temporary file and renaming or removing
// it. The mask is the calling thread's: in the command line, whose other threads hold every
// signal, that holds the signal for the whole process.
class StopSignalsHeld
{
public:
    StopSignalsHeld();
    ~StopSignalsHeld();

    StopSignalsHeld(const StopSignalsHeld &) = delete;
    StopSignalsHeld &operator=(const StopSignalsHeld &) = delete;

private:
    sigset_t previous_;
};

} // namespace digitprep
