#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <sys/types.h>

namespace bench {

struct ChildResult
{
    double seconds;                 // from spawning the process to reaping it
    int exitCode;                   // -1 when it did not exit normally
    double cpuSeconds;              // user + system time of the child, all its threads
    std::int64_t peakResidentBytes; // the child's own peak resident set (ru_maxrss)
    std::int64_t minorFaults;       // pages it touched for the first time, mostly fresh memory
    std::int64_t writeBytes;        // bytes it sent towards the disk (/proc/PID/io write_bytes)
    std::int64_t cancelledBytes;    // of those, bytes of files truncated or removed before they
                                    // reached it (cancelled_write_bytes)
};

// Starts programs from a small helper process and reports how each one ran.
//
// The helper exists for the memory figure: Linux carries the peak resident set of the image that
// exec replaces into the new program's ru_maxrss, and a child's image before exec is its parent's
// (shared by vfork, copied by fork). Started straight from the benchmark, which has just held a
// 6000 x 6000 image decoded by Qt, every child would seem to need that much. The helper is forked
// while the benchmark is still small and stays small.
class ChildLauncher
{
public:
    // Forks the helper; make the launcher before anything large is allocated. Throws
    // std::runtime_error when the helper cannot be made.
    ChildLauncher();
    ~ChildLauncher();

    ChildLauncher(const ChildLauncher &) = delete;
    ChildLauncher &operator=(const ChildLauncher &) = delete;

    // Runs program with arguments in workingDirectory, its standard output discarded and its
    // standard error written to errorFile, and waits for it. Throws std::runtime_error when the
    // process cannot be started.
    ChildResult run(const QString &program, const QStringList &arguments, const QString &workingDirectory,
                    const QString &errorFile);

private:
    int requests_ = -1; // the benchmark writes requests here
    int replies_ = -1;  // and reads the helper's answers here
    pid_t helper_ = -1;
};

// write_bytes and cancelled_write_bytes of an io file of /proc ("/proc/self/io",
// "/proc/PID/io"); both stay as they are when it cannot be read.
void readIoCounts(const char *path, std::int64_t &written, std::int64_t &cancelled);

} // namespace bench
