#include "output/dataappender.h"

#include "base/error.h"
#include "output/datafile.h"
#include "output/filereplace.h"
#include "output/siblingfile.h"
#include "output/stopsignals.h"

#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace digitprep {

namespace {

// The second copy's name for the signal handler, which may call nothing but async-signal-safe
// functions; armed while the copy exists.
char secondCopyPath[PATH_MAX];
volatile std::sig_atomic_t secondCopyArmed = 0;

extern "C" void removeSecondCopyAndStop(int signal)
{
    if (secondCopyArmed)
        ::unlink(secondCopyPath);
    // SA_RESETHAND has put the default action back; the signal, held while this handler runs,
    // takes it as soon as the handler returns.
    ::raise(signal);
}

} // namespace

// While it lives, a stop signal first removes the second copy, then ends the process as it would
// have. A signal the program ignores or handles itself is left as it is.
class SecondCopyRemovedOnStop
{
public:
    SecondCopyRemovedOnStop()
    {
        struct sigaction removing = {};
        removing.sa_handler = removeSecondCopyAndStop;
        removing.sa_flags = SA_RESETHAND;
        sigfillset(&removing.sa_mask);
        for (int signal : stopSignals()) {
            struct sigaction previous;
            if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL
                && !(previous.sa_flags & SA_SIGINFO) && ::sigaction(signal, &removing, nullptr) == 0)
                installed_.push_back({signal, previous});
        }
    }
    ~SecondCopyRemovedOnStop()
    {
        for (const Installed &handler : installed_)
            ::sigaction(handler.signal, &handler.previous, nullptr);
    }

    SecondCopyRemovedOnStop(const SecondCopyRemovedOnStop &) = delete;
    SecondCopyRemovedOnStop &operator=(const SecondCopyRemovedOnStop &) = delete;

private:
    struct Installed
    {
        int signal;
        struct sigaction previous;
    };
    std::vector<Installed> installed_;
};

DataFileAppender::DataFileAppender(const QString &path, WrittenFiles &written)
    : path_(path), written_(written)
{
}

DataFileAppender::~DataFileAppender()
{
    if (firstFd_ >= 0)
        ::close(firstFd_);
    if (secondFd_ < 0)
        return;
    ::close(secondFd_);
    // Held, so that the signal handler never sees the copy half removed.
    const StopSignalsHeld held;
    ::unlink(secondName_.constData());
    secondCopyArmed = 0;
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
    behind_ += bytes;
    if (!writeAll(secondFd_, behind_))
        throw writeError(path_, systemReason(errno));
    exchange();
    behind_ = bytes;
}

void DataFileAppender::start(const QStringList &lines)
{
    // The first version is written as any replaced file is, so a file of that name is replaced
    // whole and keeps its permissions; from then on the two copies take turns.
    writeDataFile(path_, lines, written_);
    struct stat status;
    if (!resolveWriteTarget(path_, target_, status) || !S_ISREG(status.st_mode))
        throw writeError(path_, systemReason(ENOENT));
    firstFd_ = ::open(target_.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened;
    if (firstFd_ < 0 || ::fstat(firstFd_, &opened) != 0)
        throw writeError(path_, systemReason(errno));
    firstDevice_ = opened.st_dev;
    firstInode_ = opened.st_ino;

    stopRemoval_ = std::make_unique<SecondCopyRemovedOnStop>();
    {
        // Held, so that the signal handler never sees the copy half made.
        const StopSignalsHeld held;
        secondFd_ = createSiblingFile(target_, secondName_, written_, O_APPEND);
        if (secondFd_ < 0)
            throw writeError(path_, systemReason(errno));
        if (std::size_t(secondName_.size()) < sizeof secondCopyPath) {
            std::memcpy(secondCopyPath, secondName_.constData(), std::size_t(secondName_.size()) + 1);
            secondCopyArmed = 1;
        }
    }
    // The copy takes the data file's name at the next line, and must look as the file did.
    struct stat second;
    if (::fchmod(secondFd_, opened.st_mode & 07777) != 0 || ::fstat(secondFd_, &second) != 0)
        throw writeError(path_, systemReason(errno));
    secondDevice_ = second.st_dev;
    secondInode_ = second.st_ino;
    behind_ = dataFileText(lines);
}

void DataFileAppender::swapWithoutExchange()
{
    // A file system that cannot swap two names (NFS, for one): the data file gets a spare name
    // first, so that renaming the copy over it leaves it a name, and then takes the copy's name.
    // Each step leaves the data file whole; only a kill in between leaves the spare name behind.
    const QByteArray spare = secondName_ + '~';
    const int error = [&] {
        const StopSignalsHeld held;
        if (::link(target_.constData(), spare.constData()) != 0)
            return errno;
        if (::rename(secondName_.constData(), target_.constData()) != 0) {
            const int renameError = errno;
            ::unlink(spare.constData());
            return renameError;
        }
        return ::rename(spare.constData(), secondName_.constData()) == 0 ? 0 : errno;
    }();
    if (error != 0)
        throw writeError(path_, systemReason(error));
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
