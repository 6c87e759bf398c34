#pragma once

#include <QString>
#include <QStringList>

namespace digitprep {

// The data file's name, relative: it lies in the process's current directory.
inline const QString kDataFileName = QStringLiteral("test.data");

// The lines of the text file at path, line ends (CR LF, LF or CR) removed; a last line without
// a line end counts too. A link is followed as a write to path follows it (output/filereplace.h).
// Throws Error "cannot read PATH: REASON".
QStringList readDataFile(const QString &path);

// The data file's bytes for lines: each line in Latin-1, followed by CR LF.
QByteArray dataFileText(const QStringList &lines);

} // namespace digitprep
