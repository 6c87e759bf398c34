#pragma once

#include <QByteArray>

#include <atomic>
#include <climits>

namespace digitprep {

// What each program sets for the whole process, once, first thing in main; the core itself
// changes nothing process-wide.
enum class Program { Window, CommandLine };

// Makes a write past the file size limit (ulimit -f) fail with "File too large" instead of
// killing the process with no word of which file; under a limit on address space (ulimit -v)
// lets worker threads share one memory arena, so a run with workers fits where a one-thread run
// fits; has every stop signal (Ctrl-C, kill, a closed terminal, a timer, a CPU time limit, the
// real-time signals: whatever ends a program by default and comes from outside) first let the
// saves under way finish and remove the files registered with RemovedOnStop, and then end the
// process as it would have. The command line also ignores SIGPIPE, so that a reader
// of the log that goes away (a pipe into head) cannot end the run part-way: its failed writes
// are reported once the run is over. A signal whose handling the process was started with
// changed (ignored, say) is left as it is.
void installProcessPolicy(Program program);

// A file to be removed should a stop signal end the process while it exists: the object holds the
// name, the policy's handler only reads it. Arm it once the file is made and disarm it once the
// file is gone, each inside a SaveInProgress, so that the handler never meets a name half written
// nor a file made but not yet armed. Without the policy installed nothing is removed.
class RemovedOnStop
{
public:
    RemovedOnStop();
    ~RemovedOnStop();

    RemovedOnStop(const RemovedOnStop &) = delete;
    RemovedOnStop &operator=(const RemovedOnStop &) = delete;

    // Registers path; a name too long to hold is not registered. Returns whether it was.
    bool arm(const QByteArray &path);
    void disarm();

    // For the handler: removes the file when armed. Async-signal-safe.
    void removeNow() const;

private:
    char path_[PATH_MAX];
    std::atomic<bool> armed_{false};
    bool registered_ = false;
};

// A save under way: while one lives, on any thread, the policy's handler lets it finish before it
// ends the process, so that the save leaves its file whole and no temporary file behind (a save
// takes a moment; one that hangs is given up on after a few seconds). A stop signal that lands on
// the saving thread itself is taken up when the save ends, which costs a save no change of the
// signal mask. One begun once the handler has started never returns: the process is ending.
class SaveInProgress
{
public:
    SaveInProgress();
    ~SaveInProgress();

    SaveInProgress(const SaveInProgress &) = delete;
    SaveInProgress &operator=(const SaveInProgress &) = delete;
};

} // namespace digitprep
