#pragma once

#include <QString>

#include <sys/types.h>

namespace digitprep {

// One run at a time in a folder: a run deletes and rewrites the data file there, so a second run
// beside it would destroy the first one's lines. Whoever holds the lock of a folder may run
// there until the object goes; it also goes with the process however that ends, so a killed run
// leaves no stale lock, and nothing is created in the folder for it.
//
// The lock is a unix socket in the abstract namespace named after the folder's device and inode,
// which any process can bind whatever the folder's mode (one the user may write and search but not
// read included), and whose holder's process id the kernel gives to anyone who connects. Where
// the folder can be opened, the run also holds an flock() on it, which covers runs that do not
// share the socket namespace (another network namespace on the same machine).
class RunLock
{
public:
    // Takes the lock of directory, or finds out why it cannot.
    explicit RunLock(const QString &directory);
    ~RunLock();
    RunLock(RunLock &&other) noexcept;
    RunLock &operator=(RunLock &&other) noexcept;
    RunLock(const RunLock &) = delete;
    RunLock &operator=(const RunLock &) = delete;

    bool isHeld() const { return socket_ >= 0; }

    // When the lock is not held, why, naming dataFile, the file the run would write:
    // "test.data is in use by another run (process PID)" ("process unknown" when the holder's id
    // cannot be had), or "cannot lock DIR for a run: REASON" when the folder cannot be locked at
    // all. Empty while the lock is held.
    QString refusal(const QString &dataFile) const;

private:
    void release() noexcept;

    int socket_ = -1;
    int directory_ = -1;
    // Set when another run holds the lock: its process id, or 0 when that is not known.
    pid_t holder_ = 0;
    QString directoryName_;
    QString failure_; // why the folder cannot be locked at all; empty when another run holds it
};

} // namespace digitprep
