#include "plan/folderlist.h"

#include "plan/options.h"

#include "base/error.h"

#include <QFile>

#include <cstdio>

namespace {

// Far beyond any path the system opens (4,096 bytes on Linux), so that a line this long is no
// folder's name; it bounds what one line may take while the list is read.
constexpr qint64 kLongestLine = 65536;

// Why line is not a folder's name, or nullptr when it is one; folder is then its name.
const char *lineFault(const QByteArray &line, QString &folder)
{
    if (line.isEmpty())
        return "is empty";
    if (line.size() > kLongestLine)
        return "is longer than 65536 bytes";
    // A path ends at its first NUL when it is opened, so the rest of the line would be lost.
    if (line.contains('\0'))
        return "holds a NUL byte";
    if (!decodedExactly(line, folder))
        return "is not valid UTF-8";
    return nullptr;
}

} // namespace

// The list is read a line at a time and given up at its first bad line, so that a device that
// never ends (/dev/zero, /dev/urandom) is refused at once instead of being read whole.
FolderList readFolderList(const QString &path)
{
    const bool standardInput = path == QLatin1String("-");
    const QString shownName = standardInput ? QStringLiteral("standard input") : path;
    FolderList list;
    QFile file;
    const bool opened = standardInput ? file.open(stdin, QIODevice::ReadOnly)
                                      : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    // Editors on Windows start a UTF-8 file with a byte-order mark and end its lines with CR LF;
    // neither is part of a folder's name.
    const QByteArray byteOrderMark("\xef\xbb\xbf");
    for (int number = 1; opened; ++number) {
        // One byte over the longest line and its CR LF tells a line that is too long.
        QByteArray line = file.readLine(kLongestLine + 3);
        if (line.isEmpty())
            break;
        if (number == 1 && line.startsWith(byteOrderMark)) {
            line.remove(0, byteOrderMark.size());
            if (line.isEmpty())
                break;
        }
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        QString folder;
        if (const char *fault = lineFault(line, folder)) {
            list.outcome = FolderList::Outcome::BadLine;
            list.problem =
                QStringLiteral("line %1 of %2 %3").arg(number).arg(shownName, QLatin1String(fault));
            return list;
        }
        list.folders.append(folder);
    }
    if (!opened || file.error() != QFile::NoError) {
        list.outcome = FolderList::Outcome::Unreadable;
        list.problem = digitprep::readError(shownName, file.errorString()).message();
        list.folders.clear();
    }
    return list;
}
