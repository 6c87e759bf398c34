#pragma once

#include <QByteArray>

#include <atomic>
#include <climits>
#include <vector>

namespace digitprep {

// What each program sets for the whole process, once, first thing in main; the core itself
// changes nothing process-wide.
enum class Program { Window, CommandLine };

// Makes a write past the file size limit (ulimit -f) fail with "File too large" instead of
// killing the process with no word of which file; under a limit on address space (ulimit -v)
// lets worker threads share one memory arena, so a run with workers fits where a one-thread run
// fits; has
// every stop signal (see stopSignals) first remove the files registered with RemovedOnStop and
// then end the process as it would have. The command line also ignores SIGPIPE, so that a reader
// of the log that goes away (a pipe into head) cannot end the run part-way: its failed writes
// are reported once the run is over. A signal whose handling the process was started with
// changed (ignored, say) is left as it is.
void installProcessPolicy(Program program);

// Every signal that ends the program by default and comes from outside rather than from the
// instruction at work: Ctrl-C, kill, a closed terminal, a timer, a CPU time limit, the real-time
// signals. Left out are the signals of a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS,
// SIGABRT), which a mask cannot defer and which mean a crash; SIGXFSZ and SIGPIPE, which the
// policy ignores or a save cannot meet; and SIGKILL and SIGSTOP, which cannot be handled.
std::vector<int> stopSignals();

// A file to be removed should a stop signal end the process while it exists: the object holds the
// name, the policy's handler only reads it. Arm it once the file is made and disarm it once the
// file is gone, each with the stop signals held in the calling thread (StopSignalsHeld), so that
// the handler never meets a name half written. Without the policy installed nothing is removed.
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
