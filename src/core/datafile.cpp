/*
 * Converts between a text file and a list of its lines, one Latin-1 byte per character. Reading
 * accepts CR, LF and CR LF line ends, while writing ends each line with CR LF and hands the
 * complete text to replaceFile in one piece.
 */
#include "datafile.h"

#include "error.h"
#include "filereplace.h"

#include <QFile>
#include <QFileInfo>

namespace digitprep {

QStringList readDataFile(const QString &path)
{
    if (QFileInfo(path).isDir())
        throw readError(path, QStringLiteral("a directory is in the way"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw readError(path, file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll has no error result of its own, so a failed read shows only here.
    if (file.error() != QFile::NoError)
        throw readError(path, file.errorString());

    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = bytes.size();
    // A final line end adds no empty line: "a\r\n" leaves start at 3, the size, and gives just
    // "a", while "a\n\nb" gives "a", "" and "b".
    while (start < size) {
        qsizetype end = start;
        while (end < size && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        lines.append(QString::fromLatin1(bytes.constData() + start, end - start));
        if (end < size && bytes[end] == '\r' && end + 1 < size && bytes[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

void writeDataFile(const QString &path, const QStringList &lines)
{
    QByteArray text;
    for (const QString &line : lines) {
        text += line.toLatin1();
        text += "\r\n";
    }
    replaceFile(path, text);
}

} // namespace digitprep
