#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace digitprep {

// Appends the names of the files in folder whose names end with suffix to names, each followed by
// a zero byte, sorted by their bytes, and where each starts to starts. A file is a regular file or
// a link to one; a link that leads nowhere is listed too, so that the run reports it. Folders,
// devices and the like are passed over. Throws Error "cannot read FOLDER: REASON", REASON the
// system's.
void listClassFolder(const QString &folder, const QString &suffix, QByteArray &names,
                     std::vector<qint64> &starts);

} // namespace digitprep
