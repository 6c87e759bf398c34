#pragma once

#include <QString>
#include <QStringList>

namespace digitprep {

class WrittenFiles;

// The data file's name, relative: it lies in the process's current directory.
inline const QString kDataFileName = QStringLiteral("test.data");

// The lines of the text file at path, line ends (CR LF, LF or CR) removed; a last line without
// a line end counts too. A link is followed as a write to path follows it (output/filereplace.h).
// Throws Error "cannot read PATH: REASON".
QStringList readDataFile(const QString &path);

// The data file's bytes for lines: each line in Latin-1, followed by CR LF.
QByteArray dataFileText(const QStringList &lines);

// Replaces the file at path with lines, each followed by CR LF. The whole text goes to a
// temporary file that is renamed over the old one, so a failed or interrupted write leaves the
// previous file whole. Throws Error "cannot write PATH: REASON".
void writeDataFile(const QString &path, const QStringList &lines, WrittenFiles &written);

} // namespace digitprep
