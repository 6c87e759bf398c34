#pragma once

namespace digitprep {

// Has every stop signal (Ctrl-C, kill, a closed terminal, a timer, a CPU time limit, the
// real-time signals: whatever ends a program by default and comes from outside) first let the
// saves under way finish (base/saveguard.h; one that hangs is given up on after a few seconds)
// and remove the files registered with RemovedOnStop, and then end the process as it would have.
// A signal whose handling the process was started with changed (ignored, say) is left as it is.
void letSavesFinishOnStop();

} // namespace digitprep
