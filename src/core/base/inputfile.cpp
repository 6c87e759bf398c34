/*
 * Opens input files through one shared helper; the entry points differ in the name opened, the
 * extra flags and whether a missing file comes back as -1 or is thrown. A -1 leaves its cause in
 * errno, so callers must read that before making another call.
 */
#include "base/inputfile.h"

#include "base/error.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace digitprep {

namespace {

int openInput(const QString &path, const QByteArray &name, int flags, std::int64_t *size)
{
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return -1;
        throw readError(path, systemReason(errno));
    }
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        // Saved first, since close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw readError(path, systemReason(error));
    }
    if (S_ISREG(status.st_mode)) {
        if (size)
            *size = status.st_size;
        // The flag that kept the open from waiting stays: reads of a regular file ignore it.
        return fd;
    }
    ::close(fd);
    if (S_ISDIR(status.st_mode)) {
        // Set after close() for the same reason; openExistingInputFile builds its message from it.
        errno = EISDIR;
        return -1;
    }
    throw readError(path, QStringLiteral("not a regular file"));
}

} // namespace

int openInputFile(const QString &path, std::int64_t *size)
{
    return openInput(path, QFile::encodeName(path), 0, size);
}

int openResolvedInputFile(const QString &path, const QByteArray &name)
{
    // A link as the last component fails with ELOOP, which openInput throws instead of returning
    // -1.
    return openInput(path, name, O_NOFOLLOW, nullptr);
}

int openExistingInputFile(const QString &path)
{
    const int fd = openInputFile(path);
    if (fd < 0)
        throw readError(path, systemReason(errno));
    return fd;
}

} // namespace digitprep
