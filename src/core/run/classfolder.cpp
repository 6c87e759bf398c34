/*
 * Makes one pass over a directory, working on raw name bytes, so no name is altered by decoding.
 * The suffix is tested before the type, which may cost a system call. Only offsets are sorted, and
 * the caller's buffers are touched after the last read, so a read error leaves them as they were.
 */
#include "run/classfolder.h"

#include "base/error.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace digitprep {

namespace {

bool isListedFile(int directory, const dirent &entry)
{
    if (entry.d_type == DT_REG)
        return true;
    // A link's own type says nothing of its target, and some file systems report no type, so both
    // need the lookup below.
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return false;
    struct stat status;
    if (::fstatat(directory, entry.d_name, &status, 0) != 0)
        return entry.d_type == DT_LNK;
    return S_ISREG(status.st_mode);
}

} // namespace

void listClassFolder(const QString &folder, const QString &suffix, QByteArray &names,
                     std::vector<qint64> &starts)
{
    const QByteArray encodedSuffix = QFile::encodeName(suffix);
    std::unique_ptr<DIR, int (*)(DIR *)> directory(::opendir(QFile::encodeName(folder).constData()),
                                                   ::closedir);
    if (!directory)
        throw readError(folder, systemReason(errno));

    // The folder's names are gathered apart and sorted there, so that names only grows by them.
    QByteArray found;
    std::vector<qint64> foundStarts;
    for (;;) {
        // readdir returns null at the end and on error alike; only errno, cleared before each
        // call, tells them apart.
        errno = 0;
        const dirent *entry = ::readdir(directory.get());
        if (!entry) {
            if (errno != 0)
                throw readError(folder, systemReason(errno));
            break;
        }
        const std::size_t length = std::strlen(entry->d_name);
        if (length < std::size_t(encodedSuffix.size())
            || std::memcmp(entry->d_name + length - std::size_t(encodedSuffix.size()),
                           encodedSuffix.constData(), std::size_t(encodedSuffix.size()))
                   != 0
            || !isListedFile(::dirfd(directory.get()), *entry))
            continue;
        foundStarts.push_back(found.size());
        found.append(entry->d_name, qsizetype(length)).append('\0');
    }

    const char *text = found.constData();
    // strcmp compares as unsigned bytes, which is the order asked for.
    std::sort(foundStarts.begin(), foundStarts.end(),
              [text](qint64 a, qint64 b) { return std::strcmp(text + a, text + b) < 0; });
    names.reserve(names.size() + found.size());
    starts.reserve(starts.size() + foundStarts.size());
    for (const qint64 start : foundStarts) {
        // Offsets count from the start of names: with 6 bytes already there, the first new name
        // starts at 6.
        starts.push_back(names.size());
        names.append(text + start, qsizetype(std::strlen(text + start))).append('\0');
    }
}

} // namespace digitprep
