#include "run/runlock.h"

#include "base/error.h"

#include <QFile>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace digitprep {

namespace {

struct LockAddress
{
    sockaddr_un address{};
    socklen_t length = 0;

    const sockaddr *get() const { return reinterpret_cast<const sockaddr *>(&address); }
};

// A name in the abstract namespace (a leading NUL): it exists only while a socket is bound to it,
// needs no permission on any folder and disappears with its last holder.
LockAddress lockAddress(const struct stat &directory)
{
    LockAddress lock;
    lock.address.sun_family = AF_UNIX;
    const int written = std::snprintf(lock.address.sun_path + 1, sizeof lock.address.sun_path - 1,
                                      "digitprep-run-lock/%llx/%llu",
                                      static_cast<unsigned long long>(directory.st_dev),
                                      static_cast<unsigned long long>(directory.st_ino));
    lock.length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(written));
    return lock;
}

// The id of the process listening at lock, or 0. The kernel records the listener's credentials
// when it starts listening and hands them to whoever connects; nobody ever accepts, and a closed
// probe's connection waits in the backlog until the holder goes.
pid_t listenerOf(const LockAddress &lock)
{
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0)
        return 0;
    pid_t holder = 0;
    if (::connect(probe, lock.get(), lock.length) == 0) {
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (::getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0)
            holder = credentials.pid;
    }
    ::close(probe);
    return holder;
}

// flock() does not say who holds a lock; the kernel's table of locks does, one line each:
// "1: FLOCK  ADVISORY  WRITE 1234 fd:00:5678 0 EOF". Returns 0 when it is not found.
pid_t flockHolder(const struct stat &directory)
{
    std::FILE *locks = std::fopen("/proc/locks", "re");
    if (!locks)
        return 0;
    pid_t holder = 0;
    char kind[16];
    long pid = 0;
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long inode = 0;
    char line[256];
    while (holder == 0 && std::fgets(line, sizeof line, locks)) {
        if (std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%lu", kind, &pid, &major, &minor, &inode) == 5
            && std::string_view(kind) == "FLOCK" && major == ::major(directory.st_dev)
            && minor == ::minor(directory.st_dev) && inode == directory.st_ino)
            holder = pid_t(pid);
    }
    std::fclose(locks);
    return holder;
}

} // namespace

RunLock::RunLock(const QString &directory) : directoryName_(directory)
{
    const QByteArray path = QFile::encodeName(directory);
    struct stat status;
    if (::stat(path.constData(), &status) != 0) {
        failure_ = systemReason(errno);
        return;
    }
    if (!S_ISDIR(status.st_mode)) {
        failure_ = QStringLiteral("not a directory");
        return;
    }

    const LockAddress lock = lockAddress(status);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        failure_ = systemReason(errno);
        return;
    }
    if (::bind(socket, lock.get(), lock.length) != 0 || ::listen(socket, SOMAXCONN) != 0) {
        const int error = errno;
        ::close(socket);
        if (error != EADDRINUSE) {
            failure_ = systemReason(error);
            return;
        }
        holder_ = listenerOf(lock);
        return;
    }

    // A folder the user may not read cannot be opened, and some network file systems have no
    // flock() on folders: the socket then locks alone.
    const int opened = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened >= 0 && ::flock(opened, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(opened);
        if (held) {
            ::close(socket);
            holder_ = flockHolder(status);
            return;
        }
    } else if (opened >= 0) {
        directory_ = opened;
    }
    socket_ = socket;
}

RunLock::~RunLock()
{
    release();
}

RunLock::RunLock(RunLock &&other) noexcept
    : socket_(std::exchange(other.socket_, -1)),
      directory_(std::exchange(other.directory_, -1)),
      holder_(other.holder_),
      directoryName_(std::move(other.directoryName_)),
      failure_(std::move(other.failure_))
{
}

RunLock &RunLock::operator=(RunLock &&other) noexcept
{
    if (this != &other) {
        release();
        socket_ = std::exchange(other.socket_, -1);
        directory_ = std::exchange(other.directory_, -1);
        holder_ = other.holder_;
        directoryName_ = std::move(other.directoryName_);
        failure_ = std::move(other.failure_);
    }
    return *this;
}

void RunLock::release() noexcept
{
    if (directory_ >= 0)
        ::close(std::exchange(directory_, -1));
    if (socket_ >= 0)
        ::close(std::exchange(socket_, -1));
}

QString RunLock::refusal(const QString &dataFile) const
{
    if (isHeld())
        return QString();
    // Every failure of the lock's own has its reason; without one, another run holds it.
    if (failure_.isEmpty())
        return QStringLiteral("%1 is in use by another run (process %2)")
            .arg(dataFile, holder_ > 0 ? QString::number(holder_) : QStringLiteral("unknown"));
    return QStringLiteral("cannot lock %1 for a run: %2").arg(directoryName_, failure_);
}

} // namespace digitprep
