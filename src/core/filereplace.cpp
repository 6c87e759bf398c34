/*
 * Writes the new bytes to a randomly named sibling, gives it the old file's mode and renames it
 * over the target. The sibling shares the target's directory because rename() cannot cross file
 * systems. A failure after its creation unlinks it and throws.
 */
#include "filereplace.h"

#include "error.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace digitprep {

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Creates a file named after target with a random suffix, as a new file would be created
// (mode 0666 less the umask). Returns its descriptor and sets name, or -1 with errno set.
int createSibling(const QByteArray &target, QByteArray &name)
{
    // O_EXCL fails with EEXIST on a taken name, and only that error draws another suffix; after
    // 100 tries errno still holds it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    // write() may take less than asked: with 10 bytes left and 4 written, the next pass sends the
    // other 6.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

void replaceFile(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    if (info.isDir())
        throw writeError(path, QStringLiteral("a directory is in the way"));
    // A symbolic link is followed first, since rename() would replace the link itself.
    const QByteArray target = QFile::encodeName(info.isSymLink() ? info.symLinkTarget() : path);

    QByteArray temporary;
    const int fd = createSibling(target, temporary);
    if (fd < 0)
        throw writeError(path, systemReason(errno));

    struct stat existing;
    bool written = writeAll(fd, bytes);
    // Where no old file exists, stat() fails and the mode from creation stays.
    if (written && ::stat(target.constData(), &existing) == 0)
        written = ::fchmod(fd, existing.st_mode & 07777) == 0;
    // Saved now, because close() and unlink() can change errno.
    int error = written ? 0 : errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temporary.constData(), target.constData()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(temporary.constData());
        throw writeError(path, systemReason(error));
    }
}

} // namespace digitprep
