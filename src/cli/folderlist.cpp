/*
 * Turns a list of folder names, from a file or from standard input, into a FolderList by reading
 * all of it first and then cutting it at each newline. The first bad line ends the work, and the
 * folders gathered before it stay in the list, so outcome has to be looked at before folders.
 */
#include "folderlist.h"

#include "options.h"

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
    // The error is looked at after readAll too, since a read that breaks off part way still
    // returns the bytes it got.
    if (!opened || file.error() != QFile::NoError) {
        list.outcome = FolderList::Outcome::Unreadable;
        list.problem = digitprep::readError(shownName, file.errorString()).message();
        return list;
    }

    qsizetype start = 0;
    for (int number = 1; start < bytes.size(); ++number) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        const QByteArray line = bytes.mid(start, end - start);
        start = end + 1;
        QString folder;
        const char *fault = line.isEmpty()                  ? "is empty"
                            : !decodedExactly(line, folder) ? "is not valid UTF-8"
                                                            : nullptr;
        if (fault) {
            list.outcome = FolderList::Outcome::BadLine;
            list.problem = QStringLiteral("line %1 of %2 %3").arg(number).arg(shownName, QLatin1String(fault));
            return list;
        }
        list.folders.append(folder);
    }
    return list;
}
