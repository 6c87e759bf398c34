#pragma once

// Replaces the C library's syncfs for the whole test program, so that the flushes the core makes
// are seen, then passes each call on. Include it in exactly one file of a program.

#include <QList>

#include <cerrno>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

// The file system of each syncfs call made, in order, and the failure the next calls get (0: none).
inline QList<dev_t> syncedDevices;
inline int syncFailure = 0;

} // namespace testsupport

extern "C" int syncfs(int fd)
{
    struct stat status;
    testsupport::syncedDevices.append(::fstat(fd, &status) == 0 ? status.st_dev : dev_t(-1));
    if (testsupport::syncFailure != 0) {
        errno = testsupport::syncFailure;
        return -1;
    }
    using Sync = int (*)(int);
    static const auto real = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "syncfs"));
    return real(fd);
}
