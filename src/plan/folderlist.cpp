#include "plan/folderlist.h"

#include "plan/options.h"

#include "base/error.h"

#include <QFile>

#include <cstdio>

FolderList readFolderList(const QString &path)
{
    const bool standardInput = path == QLatin1String("-");
    const QString shownName = standardInput ? QStringLiteral("standard input") : path;
    FolderList list;
    QFile file;
    const bool opened = standardInput ? file.open(stdin, QIODevice::ReadOnly)
                                      : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    const QByteArray bytes = opened ? file.readAll() : QByteArray();
    if (!opened || file.error() != QFile::NoError) {
        list.outcome = FolderList::Outcome::Unreadable;
        list.problem = digitprep::readError(shownName, file.errorString()).message();
        return list;
    }

    // Editors on Windows start a UTF-8 file with a byte-order mark and end its lines with CR LF;
    // neither is part of a folder's name.
    const QByteArray byteOrderMark("\xef\xbb\xbf");
    qsizetype start = bytes.startsWith(byteOrderMark) ? byteOrderMark.size() : 0;
    for (int number = 1; start < bytes.size(); ++number) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArray line = bytes.mid(start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        QString folder;
        // A path ends at its first NUL when it is opened, so the rest of the line would be lost.
        const char *fault = line.isEmpty()                  ? "is empty"
                            : line.contains('\0')           ? "holds a NUL byte"
                            : !decodedExactly(line, folder) ? "is not valid UTF-8"
                                                            : nullptr;
        if (fault) {
            list.outcome = FolderList::Outcome::BadLine;
            list.problem =
                QStringLiteral("line %1 of %2 %3").arg(number).arg(shownName, QLatin1String(fault));
            return list;
        }
        list.folders.append(folder);
    }
    return list;
}
