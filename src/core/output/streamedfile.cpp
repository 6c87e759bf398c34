#include "output/streamedfile.h"

#include "base/error.h"
#include "output/filereplace.h"
#include "output/siblingfile.h"
#include "output/writtenfiles.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace digitprep {

namespace {

// Bytes gathered before they are written: few writes, little memory.
constexpr qsizetype kBufferBytes = 64 * 1024;

} // namespace

StreamedFile::StreamedFile(const QString &path, WrittenFiles &written) : path_(path), written_(written)
{
    exists_ = resolveWriteTarget(path, target_, existing_);
    // Renaming over anything but a regular file would replace a device or a FIFO itself.
    if (exists_ && S_ISDIR(existing_.st_mode))
        throw writeError(path, QStringLiteral("a directory is in the way"));
    if (exists_ && !S_ISREG(existing_.st_mode))
        throw writeError(path, QStringLiteral("not a regular file"));
    // Made and registered inside a save, so a stop signal never finds it made but unregistered.
    const SaveInProgress making;
    fd_ = createSiblingFile(target_, temporary_, written_);
    if (fd_ < 0)
        throw writeError(path, systemReason(errno));
    onStop_.arm(temporary_);
    buffer_.reserve(kBufferBytes);
}

StreamedFile::~StreamedFile()
{
    if (fd_ < 0)
        return;
    const SaveInProgress removing;
    ::close(fd_);
    ::unlink(temporary_.constData());
    onStop_.disarm();
}

void StreamedFile::noteFailure()
{
    if (error_ == 0)
        error_ = errno != 0 ? errno : EIO;
}

void StreamedFile::writeBuffer()
{
    if (error_ == 0 && !writeAll(fd_, buffer_))
        noteFailure();
    buffer_.clear();
}

void StreamedFile::append(const QByteArray &bytes)
{
    if (buffer_.size() + bytes.size() > kBufferBytes)
        writeBuffer();
    if (error_ == 0)
        buffer_ += bytes;
}

void StreamedFile::overwrite(qint64 offset, const QByteArray &bytes)
{
    writeBuffer();
    for (qsizetype done = 0; error_ == 0 && done < bytes.size();) {
        const ssize_t written =
            ::pwrite(fd_, bytes.constData() + done, size_t(bytes.size() - done), offset + done);
        if (written < 0 && errno != EINTR)
            noteFailure();
        else if (written > 0)
            done += written;
    }
}

QByteArray StreamedFile::readBack(qint64 offset, qsizetype size)
{
    writeBuffer();
    // The temporary file is open for writing only: it is opened again, through the descriptor
    // itself, so that no other file of that name can be read in its place.
    const int reading =
        ::open(QByteArray("/proc/self/fd/" + QByteArray::number(fd_)).constData(), O_RDONLY | O_CLOEXEC);
    if (reading < 0)
        noteFailure();
    QByteArray bytes(size, Qt::Uninitialized);
    qsizetype done = 0;
    while (error_ == 0 && done < size) {
        const ssize_t read = ::pread(reading, bytes.data() + done, size_t(size - done), offset + done);
        if (read < 0 && errno != EINTR)
            noteFailure();
        else if (read == 0)
            break;
        else if (read > 0)
            done += read;
    }
    if (reading >= 0)
        ::close(reading);
    if (error_ != 0)
        throw writeError(path_, systemReason(error_));
    bytes.truncate(done);
    return bytes;
}

void StreamedFile::commit()
{
    writeBuffer();
    if (error_ == 0 && exists_ && ::fchmod(fd_, existing_.st_mode & 07777) != 0)
        noteFailure();
    // The temporary file lies beside the file it replaces, on the same file system.
    if (error_ == 0 && exists_)
        written_.noteFileSystem(existing_.st_dev, fd_, path_);
    else if (error_ == 0)
        written_.noteFileSystemOfNewFile(target_, fd_, path_);
    const SaveInProgress renaming;
    if (::close(std::exchange(fd_, -1)) != 0)
        noteFailure();
    if (error_ == 0 && ::rename(temporary_.constData(), target_.constData()) != 0)
        noteFailure();
    if (error_ == 0) {
        onStop_.disarm();
        return;
    }
    QString reason = systemReason(error_);
    // In a folder that only takes new names (chattr +a) the temporary file cannot go either.
    if (::unlink(temporary_.constData()) != 0)
        reason += QStringLiteral("; its temporary file %1 could not be removed (%2)")
                      .arg(QDir::toNativeSeparators(QFile::decodeName(temporary_)), systemReason(errno));
    onStop_.disarm();
    throw writeError(path_, reason);
}

} // namespace digitprep
