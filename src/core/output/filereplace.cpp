#include "output/filereplace.h"

#include "base/error.h"

#include <QFile>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace digitprep {

namespace {

// Creates a file named after target with the process id and a counter as suffix, as a new file
// would be created (mode 0666 less the umask). A name left by an earlier process with the same
// id is skipped. Returns its descriptor and sets name, or -1 with errno set. (Seeding a random
// generator costs a small run more than all its names.)
int createSibling(const QByteArray &target, QByteArray &name)
{
    static unsigned counter = 0;
    const QByteArray prefix = target + '.' + QByteArray::number(qint64(::getpid())) + '-';
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix + QByteArray::number(counter++);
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

// Whether the regular file at path holds exactly bytes. Opened without blocking, so a FIFO of
// that name does not stall the run; anything unreadable counts as different.
bool holdsExactly(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == bytes.size();
    if (same) {
        QByteArray held(bytes.size(), Qt::Uninitialized);
        // One more byte is asked for than expected, so a file that grew since fstat shows.
        const ssize_t got = ::read(fd, held.data(), size_t(held.size()));
        char beyond;
        same = got == held.size() && ::read(fd, &beyond, 1) == 0 && held == bytes;
    }
    ::close(fd);
    return same;
}

// Holds back the signals that ask the program to stop (Ctrl-C, kill, a closed terminal) while it
// lives. One that arrives meanwhile takes effect when it ends, so it cannot end the program between
// creating a temporary file and renaming or removing it. The mask is the calling thread's: in the
// command line, which has no other thread, that holds the signal for the whole process.
class StopSignalsHeld
{
public:
    StopSignalsHeld()
    {
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        sigaddset(&stops, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &stops, &previous_);
    }
    ~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

    StopSignalsHeld(const StopSignalsHeld &) = delete;
    StopSignalsHeld &operator=(const StopSignalsHeld &) = delete;

private:
    sigset_t previous_;
};

} // namespace

// Symbolic links followed before a chain counts as a loop, as the kernel counts them.
constexpr int kMaxLinksFollowed = 40;

bool resolveWriteTarget(const QString &path, QByteArray &target, struct stat &status)
{
    target = QFile::encodeName(path);
    for (int followed = 0;; ++followed) {
        if (::lstat(target.constData(), &status) != 0) {
            if (errno == ENOENT)
                return false;
            throw writeError(path, systemReason(errno));
        }
        if (!S_ISLNK(status.st_mode))
            return true;
        if (followed == kMaxLinksFollowed)
            throw writeError(path, systemReason(ELOOP));
        QByteArray link(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(target.constData(), link.data(), size_t(link.size()));
        if (length < 0)
            throw writeError(path, systemReason(errno));
        if (length >= link.size())
            throw writeError(path, systemReason(ENAMETOOLONG));
        link.truncate(length);
        const qsizetype slash = target.lastIndexOf('/');
        target = link.startsWith('/') || slash < 0 ? link : target.left(slash + 1) + link;
    }
}

void reportWritesPastFileSizeLimit()
{
    ::signal(SIGXFSZ, SIG_IGN);
}

bool replaceFileUnlessSame(const QString &path, const QByteArray &bytes)
{
    if (holdsExactly(QFile::encodeName(path), bytes))
        return false;
    replaceFile(path, bytes);
    return true;
}

void replaceFile(const QString &path, const QByteArray &bytes)
{
    // Renaming over anything but a regular file would replace a device or a FIFO itself.
    QByteArray target;
    struct stat existing;
    const bool exists = resolveWriteTarget(path, target, existing);
    if (exists && S_ISDIR(existing.st_mode))
        throw writeError(path, QStringLiteral("a directory is in the way"));
    if (exists && !S_ISREG(existing.st_mode))
        throw writeError(path, QStringLiteral("not a regular file"));

    const StopSignalsHeld held;
    QByteArray temporary;
    const int fd = createSibling(target, temporary);
    if (fd < 0)
        throw writeError(path, systemReason(errno));

    bool written = writeAll(fd, bytes);
    if (written && exists)
        written = ::fchmod(fd, existing.st_mode & 07777) == 0;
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
