#include "output/dataappender.h"

#include "base/error.h"
#include "output/datafile.h"
#include "output/filereplace.h"
#include "output/siblingfile.h"

#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace digitprep {

namespace {

// The signals whose default action ends the process and that come from outside it; a crash
// (SIGSEGV, SIGBUS, SIGABRT ...) is not among them.
constexpr int kStopSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
                                SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR};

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

// Runs work with the stop signals held in the calling thread, so that the signal handler never
// sees the second copy half made or half removed.
template <typename Work>
auto withStopSignalsHeld(Work &&work)
{
    sigset_t stops;
    sigset_t before;
    sigemptyset(&stops);
    for (int signal : kStopSignals)
        sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    struct Restore
    {
        sigset_t mask;
        ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{before};
    return work();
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
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
            installed_[i] = ::sigaction(kStopSignals[i], nullptr, &previous_[i]) == 0
                            && previous_[i].sa_handler == SIG_DFL && !(previous_[i].sa_flags & SA_SIGINFO)
                            && ::sigaction(kStopSignals[i], &removing, nullptr) == 0;
        }
    }
    ~SecondCopyRemovedOnStop()
    {
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
            if (installed_[i])
                ::sigaction(kStopSignals[i], &previous_[i], nullptr);
    }

    SecondCopyRemovedOnStop(const SecondCopyRemovedOnStop &) = delete;
    SecondCopyRemovedOnStop &operator=(const SecondCopyRemovedOnStop &) = delete;

private:
    struct sigaction previous_[std::size(kStopSignals)];
    bool installed_[std::size(kStopSignals)] = {};
};

DataFileAppender::DataFileAppender(const QString &path) : path_(path) {}

DataFileAppender::~DataFileAppender()
{
    if (firstFd_ >= 0)
        ::close(firstFd_);
    if (secondFd_ < 0)
        return;
    ::close(secondFd_);
    withStopSignalsHeld([this] {
        ::unlink(secondName_.constData());
        secondCopyArmed = 0;
        return 0;
    });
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
    writeDataFile(path_, lines);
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
    const int error = withStopSignalsHeld([this] {
        secondFd_ = createSiblingFile(target_, secondName_);
        if (secondFd_ < 0)
            return errno;
        if (std::size_t(secondName_.size()) < sizeof secondCopyPath) {
            std::memcpy(secondCopyPath, secondName_.constData(), std::size_t(secondName_.size()) + 1);
            secondCopyArmed = 1;
        }
        return 0;
    });
    if (error != 0)
        throw writeError(path_, systemReason(error));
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
    const int error = withStopSignalsHeld([&] {
        if (::link(target_.constData(), spare.constData()) != 0)
            return errno;
        if (::rename(secondName_.constData(), target_.constData()) != 0) {
            const int renameError = errno;
            ::unlink(spare.constData());
            return renameError;
        }
        return ::rename(spare.constData(), secondName_.constData()) == 0 ? 0 : errno;
    });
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
