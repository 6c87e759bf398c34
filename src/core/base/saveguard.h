#pragma once

#include <QByteArray>

#include <atomic>
#include <climits>

namespace digitprep {

// What a save keeps so that a stop signal cannot tear it: the saves under way and the files to
// remove should the process end. The core only keeps this account; handling the signals is each
// program's business, and its handler reads the account through the functions at the end.

// A file to be removed should a stop signal end the process while it exists: the object holds the
// name, the handler only reads it. Arm it once the file is made and disarm it once the file is
// gone, each inside a SaveInProgress, so that the handler never meets a name half written nor a
// file made but not yet armed. Without a program's handler nothing is removed.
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

// A save under way: while one lives, on any thread, the handler lets it finish before it ends the
// process, so that the save leaves its file whole and no temporary file behind. Saves nest: a
// stop signal that lands on the saving thread itself is taken up when the outermost save there
// ends, which costs a save no change of the signal mask. One begun once the stop has started
// never returns: the process is ending.
class SaveInProgress
{
public:
    SaveInProgress();
    ~SaveInProgress();

    SaveInProgress(const SaveInProgress &) = delete;
    SaveInProgress &operator=(const SaveInProgress &) = delete;
};

// For a stop signal's handler; each is async-signal-safe.
namespace savestop {

// When the calling thread is inside a save, keeps signal to be raised again on this thread as
// its outermost save ends, and returns true; the handler then returns at once.
bool deferToSaveOnThisThread(int signal);

// From now on a save that begins waits for the process to end.
void stopNewSaves();

// The saves still under way on every thread; once new saves are stopped, it only falls.
int savesUnderWay();

// Removes every armed RemovedOnStop's file.
void removeRegisteredFiles();

} // namespace savestop

} // namespace digitprep
