#pragma once

#include <csignal>

namespace digitprep {

// Holds back the stop signals (base/processpolicy.h) in the calling thread while it lives. One
// that arrives meanwhile takes effect when the outermost hold of the thread ends, so it cannot end
// the program between creating a temporary file and renaming or removing it. Holds nest: only the
// outermost one changes the thread's mask. In the command line, whose other threads hold every
// signal, a hold in the main thread holds the signal for the whole process.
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
