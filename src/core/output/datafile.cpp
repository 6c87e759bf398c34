#include "output/datafile.h"

#include "base/error.h"
#include "output/filereplace.h"

#include <QFile>

#include <cstring>

namespace digitprep {

QStringList readDataFile(const QString &path)
{
    QFile file;
    if (!file.open(openWriteTargetForReading(path), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        throw readError(path, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFile::NoError)
        throw readError(path, file.errorString());

    // The ends are found with memchr, which looks at many bytes a step: a data file left by an
    // earlier run, read back once at the start of a run, may hold millions of lines.
    QStringList lines;
    const char *const text = bytes.constData();
    const std::size_t size = std::size_t(bytes.size());
    std::size_t start = 0;
    while (start < size) {
        const void *lineFeed = std::memchr(text + start, '\n', size - start);
        const std::size_t feedAt = lineFeed ? std::size_t(static_cast<const char *>(lineFeed) - text) : size;
        const void *carriageReturn = std::memchr(text + start, '\r', feedAt - start);
        const std::size_t end = carriageReturn ? std::size_t(static_cast<const char *>(carriageReturn) - text)
                                               : feedAt;
        lines.append(QString::fromLatin1(text + start, qsizetype(end - start)));
        // CR LF is one line end; a CR or LF on its own is one too.
        const bool crLf = carriageReturn && end + 1 < size && text[end + 1] == '\n';
        start = end + (crLf ? 2 : 1);
    }
    return lines;
}

QByteArray dataFileText(const QStringList &lines)
{
    QByteArray text;
    for (const QString &line : lines) {
        text += line.toLatin1();
        text += "\r\n";
    }
    return text;
}

} // namespace digitprep
