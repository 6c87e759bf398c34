/*
 * Words failed reads and writes as Error values for the caller to throw.
 */
#include "error.h"

#include <QDir>

namespace digitprep {

Error readError(const QString &path, const QString &reason)
{
    // One arg() call fills both places, so a "%2" inside the path stays untouched.
    return Error(QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(path), reason));
}

Error writeError(const QString &path, const QString &reason)
{
    return Error(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), reason));
}

} // namespace digitprep
