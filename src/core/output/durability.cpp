#include "output/durability.h"

#include "base/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace digitprep {

namespace {

struct NotedFileSystem
{
    dev_t device;
    int fd;       // a descriptor on it, held until the flush
    QString path; // what was noted first on it, to name in a failure
};

std::mutex notedLock;
QList<NotedFileSystem> noted;

// Notes the file system device unless it is known; openHeld gives a descriptor on it to keep.
template<typename Open>
void note(dev_t device, const QString &path, Open openHeld)
{
    const std::lock_guard<std::mutex> lock(notedLock);
    for (const NotedFileSystem &known : std::as_const(noted))
        if (known.device == device)
            return;
    const int held = openHeld();
    if (held >= 0)
        noted.append({device, held, path});
}

} // namespace

void noteWrittenFileSystem(int fd, const QString &path)
{
    struct stat status;
    if (::fstat(fd, &status) == 0)
        note(status.st_dev, path, [fd] { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); });
}

void noteWrittenFileSystem(const QString &path)
{
    QByteArray name = QFile::encodeName(path);
    struct stat status;
    // Only a regular file or a directory is opened to be held: opening a device can act on it.
    if (::stat(name.constData(), &status) != 0 || !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))) {
        name = QFile::encodeName(QFileInfo(path).path());
        if (::stat(name.constData(), &status) != 0)
            return;
    }
    note(status.st_dev, path, [&name] { return ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
}

void syncWrittenFileSystems()
{
    QList<NotedFileSystem> flushing;
    {
        const std::lock_guard<std::mutex> lock(notedLock);
        flushing.swap(noted);
    }
    QString failure;
    for (const NotedFileSystem &fileSystem : std::as_const(flushing)) {
        if (::syncfs(fileSystem.fd) != 0 && failure.isEmpty())
            failure = QStringLiteral("cannot flush %1 to disk: %2")
                          .arg(QDir::toNativeSeparators(fileSystem.path), systemReason(errno));
        ::close(fileSystem.fd);
    }
    if (!failure.isEmpty())
        throw Error(failure);
}

WrittenFilesFlush::~WrittenFilesFlush()
{
    try {
        syncWrittenFileSystems();
    } catch (const Error &) {
    }
}

void WrittenFilesFlush::finish()
{
    syncWrittenFileSystems();
}

} // namespace digitprep
