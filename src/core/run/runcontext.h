#pragma once

#include "output/writtenfiles.h"
#include "run/runlock.h"

#include <vector>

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

    // Takes the lock of the data file's folder for as long as the run lives and, when the data
    // file is a link that lands in another folder, the lock of that folder too: a run there writes
    // the same file by its own name. Returns why a lock could not be had (RunLock::refusal), the
    // caller then refusing to start the run; empty once the run holds them all.
    QString lockDataFile(const QString &dataFile);

    // Flushes what the run wrote to disk. Throws Error "cannot flush PATH to disk: REASON".
    void finish();

private:
    WrittenFiles written_;
    std::vector<RunLock> locks_;
};

} // namespace digitprep
