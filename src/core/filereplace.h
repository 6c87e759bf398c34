#pragma once

#include <QByteArray>
#include <QString>

namespace digitprep {

// Replaces the file at path with bytes. The bytes go to a temporary file beside it that is then
// renamed over the old one, so a failed or interrupted write leaves the previous file whole and
// no reader ever sees half of the new one. A directory of that name is refused.
// Throws Error "cannot write PATH: REASON".
void replaceFile(const QString &path, const QByteArray &bytes);

} // namespace digitprep
