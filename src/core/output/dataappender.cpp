#include "output/dataappender.h"

#include "base/error.h"
#include "output/datafile.h"
#include "output/filereplace.h"
#include "output/siblingfile.h"

#include <QFileInfo>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace digitprep {

namespace {

// How long the lines of a batch wait for their swap at most, counted from the first of them, as
// long as lines keep coming: the swap is the one costly step, and lines come every few tens of
// microseconds on a fast run.
constexpr std::chrono::milliseconds kBatchInterval(5);

} // namespace

DataFileAppender::DataFileAppender(const QString &path, WrittenFiles &written)
    : path_(path), written_(written)
{
}

DataFileAppender::~DataFileAppender()
{
    try {
        swapIn();
    } catch (const Error &) {
        // The run has failed already, or fails with this appender's own error; the lines swapped
        // in before stay whole.
    }
    removeSecondCopy();
    if (firstFd_ >= 0)
        ::close(firstFd_);
}

void DataFileAppender::removeSecondCopy()
{
    if (secondFd_ < 0)
        return;
    ::close(secondFd_);
    secondFd_ = -1;
    // A save, so that a stop signal's handler never sees the copy half removed.
    const SaveInProgress removing;
    ::unlink(secondName_.constData());
    secondCopyOnStop_.disarm();
}

void DataFileAppender::takeOverExisting()
{
    if (firstFd_ < 0 && QFileInfo(path_).isFile())
        existing_ = readDataFile(path_);
}

void DataFileAppender::append(const QString &line)
{
    if (firstFd_ < 0) {
        QStringList lines = std::exchange(existing_, {});
        lines.append(line);
        start(lines);
        return;
    }
    const QByteArray bytes = dataFileText({line});
    const bool caughtUp = behind_.isEmpty();
    if (!writeAll(secondFd_, caughtUp ? bytes : behind_ + bytes)) {
        const int error = errno;
        // Cut back to its whole lines: those before this one then take the name, as they would
        // have in a run that swapped every line in on its own.
        if (::ftruncate(secondFd_, secondLength_) == 0 && !batch_.isEmpty()) {
            try {
                swapIn();
            } catch (const Error &) {
            }
        }
        throw writeError(path_, systemReason(error));
    }
    secondLength_ += behind_.size() + bytes.size();
    behind_.clear();
    const auto now = std::chrono::steady_clock::now();
    if (batch_.isEmpty())
        batchStarted_ = now;
    batch_ += bytes;
    if (now - batchStarted_ >= kBatchInterval)
        swapIn();
}

void DataFileAppender::swapIn()
{
    if (batch_.isEmpty() || secondFd_ < 0)
        return;
    exchange();
    // The copy that now lags holds every line but those of the batch.
    secondLength_ -= batch_.size();
    behind_ = std::exchange(batch_, {});
}

void DataFileAppender::close()
{
    swapIn();
    removeSecondCopy();
}

void DataFileAppender::start(const QStringList &lines)
{
    // The first version is written as any replaced file is, so a file of that name is replaced
    // whole and keeps its permissions; from then on the two copies take turns, and the second
    // catches up with these lines at the next append.
    behind_ = dataFileText(lines);
    replaceFile(path_, behind_, written_);
    struct stat status;
    if (!resolveWriteTarget(path_, target_, status) || !S_ISREG(status.st_mode))
        throw writeError(path_, systemReason(ENOENT));
    firstFd_ = ::open(target_.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened;
    if (firstFd_ < 0 || ::fstat(firstFd_, &opened) != 0)
        throw writeError(path_, systemReason(errno));
    firstDevice_ = opened.st_dev;
    firstInode_ = opened.st_ino;

    {
        // A save, so that a stop signal's handler never sees the copy made but not armed.
        const SaveInProgress making;
        secondFd_ = createSiblingFile(target_, secondName_, written_, O_APPEND);
        if (secondFd_ < 0)
            throw writeError(path_, systemReason(errno));
        secondCopyOnStop_.arm(secondName_);
    }
    // The copy takes the data file's name at the next swap, and must look as the file did.
    struct stat second;
    if (::fchmod(secondFd_, opened.st_mode & 07777) != 0 || ::fstat(secondFd_, &second) != 0)
        throw writeError(path_, systemReason(errno));
    secondDevice_ = second.st_dev;
    secondInode_ = second.st_ino;
    secondLength_ = 0;
}

void DataFileAppender::swapWithoutExchange()
{
    // A file system that cannot swap two names (NFS, for one): the data file gets a spare name
    // first, so that renaming the copy over it leaves it a name, and then takes the copy's name.
    // Each step leaves the data file whole, and a failed step takes the spare name away again;
    // only a kill in between leaves it behind. The spare name is a new one each time, so a name
    // taken already, a link planted under it included, is passed over.
    QByteArray spare;
    const SaveInProgress swapping;
    if (linkSiblingName(target_, spare, written_) != 0)
        throw writeError(path_, systemReason(errno));
    if (::rename(secondName_.constData(), target_.constData()) != 0) {
        const int error = errno;
        ::unlink(spare.constData());
        throw writeError(path_, systemReason(error));
    }
    if (::rename(spare.constData(), secondName_.constData()) != 0) {
        // The data file holds every line; the earlier version, now only under the spare name, is
        // given up, and with it the second copy, so the run cannot go on.
        const int error = errno;
        ::unlink(spare.constData());
        secondCopyOnStop_.disarm();
        ::close(firstFd_);
        firstFd_ = std::exchange(secondFd_, -1);
        throw writeError(path_, systemReason(error));
    }
}

void DataFileAppender::exchange()
{
    struct stat current;
    if (::lstat(target_.constData(), &current) != 0)
        throw writeError(path_, systemReason(errno));
    if (current.st_dev != firstDevice_ || current.st_ino != firstInode_) {
        throw writeError(path_, S_ISDIR(current.st_mode)
                                    ? QStringLiteral("a directory is in the way")
                                    : QStringLiteral("it was replaced by another program during the run"));
    }
    if (::renameat2(AT_FDCWD, secondName_.constData(), AT_FDCWD, target_.constData(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            throw writeError(path_, systemReason(errno));
        swapWithoutExchange();
    }
    std::swap(firstFd_, secondFd_);
    std::swap(firstDevice_, secondDevice_);
    std::swap(firstInode_, secondInode_);
}

} // namespace digitprep
