#include "runlock.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// flock() does not say who holds a lock; the kernel's table of locks does, one line each:
// "1: FLOCK  ADVISORY  WRITE 1234 fd:00:5678 0 EOF".
pid_t lockHolder(const struct stat &directory)
{
    std::FILE *locks = std::fopen("/proc/locks", "re");
    if (!locks)
        return -1;
    pid_t holder = -1;
    char kind[16];
    long pid = 0;
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long inode = 0;
    char line[256];
    while (holder < 0 && std::fgets(line, sizeof line, locks)) {
        if (std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%lu", kind, &pid, &major, &minor, &inode) == 5
            && std::string_view(kind) == "FLOCK" && major == ::major(directory.st_dev)
            && minor == ::minor(directory.st_dev) && inode == directory.st_ino)
            holder = pid_t(pid);
    }
    std::fclose(locks);
    return holder;
}

} // namespace

pid_t lockDirectory(const QString &path)
{
    // Kept open, and so locked, until the process ends; not handed on to other programs.
    const int directory = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return 0;
    if (::flock(directory, LOCK_EX | LOCK_NB) == 0)
        return 0;
    struct stat status;
    const bool held = errno == EWOULDBLOCK;
    if (!held || ::fstat(directory, &status) != 0) {
        ::close(directory);
        return held ? -1 : 0;
    }
    ::close(directory);
    return lockHolder(status);
}
