#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace bench {

struct ChildResult
{
    double seconds;                   // from spawning the process to reaping it
    int exitCode;                     // -1 when it did not exit normally
    std::int64_t peakResidentBytes;   // the child's own peak resident set (ru_maxrss)
};

// Starts program with arguments in workingDirectory, its standard output discarded and its
// standard error written to errorFile, and waits for it. Throws std::runtime_error when the
// process cannot be started.
ChildResult runChild(const QString &program, const QStringList &arguments,
                     const QString &workingDirectory, const QString &errorFile);

} // namespace bench
