#include "output/writtenfiles.h"

#include "base/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace digitprep {

namespace {

// A descriptor of the caller's own on what fd is open on, to be held after fd is closed.
int duplicated(int fd)
{
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

} // namespace

WrittenFiles::WrittenFiles() : processPrefix_('.' + QByteArray::number(qint64(::getpid())) + '-') {}

QByteArray WrittenFiles::nextTemporarySuffix()
{
    return processPrefix_ + QByteArray::number(temporaryNumbers_++);
}

WrittenFiles::~WrittenFiles()
{
    for (const NotedFileSystem &fileSystem : std::as_const(noted_))
        ::close(fileSystem.fd);
}

// Notes the file system device unless it is known; openHeld gives a descriptor on it to keep.
// The caller holds mutex_.
template<typename Open>
void WrittenFiles::noteLocked(dev_t device, const QString &path, Open openHeld)
{
    for (const NotedFileSystem &known : std::as_const(noted_))
        if (known.device == device)
            return;
    const int held = openHeld();
    if (held >= 0)
        noted_.append({device, held, path});
}

mode_t WrittenFiles::noteFileSystemOfNewFile(const QByteArray &target, int fd, const QString &path)
{
    // With its slash, so that "/x" and "x" name different folders.
    const QByteArray folder = target.left(target.lastIndexOf('/') + 1);
    const auto duplicate = [fd] { return duplicated(fd); };
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (const auto known = folders_.constFind(folder); known != folders_.cend()) {
            noteLocked(known->device, path, duplicate);
            return known->newFileMode;
        }
    }
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return kNoMode;
    const FolderFacts facts{status.st_dev, mode_t(status.st_mode & 07777)};
    const std::lock_guard<std::mutex> lock(mutex_);
    folders_.insert(folder, facts);
    noteLocked(facts.device, path, duplicate);
    return facts.newFileMode;
}

void WrittenFiles::noteFileSystem(dev_t device, int fd, const QString &path)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    noteLocked(device, path, [fd] { return duplicated(fd); });
}

void WrittenFiles::noteFileSystem(const QString &path)
{
    QByteArray name = QFile::encodeName(path);
    struct stat status;
    // Only a regular file or a directory is opened to be held: opening a device can act on it.
    if (::stat(name.constData(), &status) != 0 || !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))) {
        name = QFile::encodeName(QFileInfo(path).path());
        if (::stat(name.constData(), &status) != 0)
            return;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    noteLocked(status.st_dev, path,
               [&name] { return ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
}

void WrittenFiles::flush()
{
    QList<NotedFileSystem> flushing;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        flushing.swap(noted_);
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

} // namespace digitprep
