#pragma once

#include "output/writtenfiles.h"
#include "run/runlock.h"

#include <optional>

namespace digitprep {

// What one run owns, passed down to everything that writes for it: the files it wrote, which
// must be flushed once it is over, and the names of its temporary files. Nothing of it is kept
// in the process between runs. Safe to use from any thread of the run.
class RunContext
{
public:
    RunContext() = default;
    // Flushes what the run wrote, whatever ended it: what a failed run wrote before its error
    // stays, so it is made durable too. A failure of that flush goes unreported, as the run has
    // already failed; a run that went well calls finish() to have it reported.
    ~RunContext();

    RunContext(const RunContext &) = delete;
    RunContext &operator=(const RunContext &) = delete;

    WrittenFiles &written() { return written_; }

    // Takes the lock of directory, the folder of the run's data file, for as long as the run
    // lives; the caller refuses to start the run unless it is held. A lock once held is kept, and
    // a later call returns it.
    const RunLock &lockFolder(const QString &directory);

    // Flushes what the run wrote to disk. Throws Error "cannot flush PATH to disk: REASON".
    void finish();

private:
    WrittenFiles written_;
    std::optional<RunLock> lock_;
};

} // namespace digitprep
