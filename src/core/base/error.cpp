/*
 * Builds the messages for failed reads and writes, passing the bare reason to Error a second time
 * so that reason() can give it without the path.
 */
#include "base/error.h"

#include <QDir>

#include <cstring>

namespace digitprep {

Error readError(const QString &path, const QString &reason)
{
    return Error(QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(path), reason), reason);
}

Error writeError(const QString &path, const QString &reason)
{
    return Error(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), reason), reason);
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace digitprep
