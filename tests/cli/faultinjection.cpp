// Loaded into digitprep-batch with LD_PRELOAD, it makes one system call fail, or throw, as a
// broken file system or a library would, where no real fault can be arranged on demand.
// DIGITPREP_FAULT names the fault:
//   no-exchange          renameat2 cannot swap names (EINVAL), as on a file system without it
//   no-exchange-spare    that, and renaming the spare name back fails (EIO)
//   throw-in-write       the fifth write to the data file's second copy throws an exception that
//                        is no error of the program (write, a cancellation point, may throw)
//   flush                syncfs fails (EIO)

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include <dlfcn.h>
#include <unistd.h>

namespace {

std::string_view fault()
{
    const char *name = std::getenv("DIGITPREP_FAULT");
    return name ? name : "";
}

template<typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Whether fd is open on the data file's second copy, "test.data.PID-N".
bool isSecondCopy(int fd)
{
    char link[64];
    char name[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, name, sizeof name - 1);
    if (length <= 0)
        return false;
    name[length] = '\0';
    const char *base = std::strrchr(name, '/');
    return base && std::strncmp(base, "/test.data.", 11) == 0;
}

} // namespace

extern "C" int renameat2(int oldDirectory, const char *oldPath, int newDirectory, const char *newPath,
                         unsigned flags)
{
    if (fault().substr(0, 11) == "no-exchange") {
        errno = EINVAL;
        return -1;
    }
    using Rename = int (*)(int, const char *, int, const char *, unsigned);
    static const Rename real = next<Rename>("renameat2");
    return real(oldDirectory, oldPath, newDirectory, newPath, flags);
}

extern "C" ssize_t write(int fd, const void *bytes, size_t count)
{
    static int writes = 0;
    if (fault() == "throw-in-write" && isSecondCopy(fd) && ++writes == 5)
        throw std::logic_error("injected failure in a write");
    using Write = ssize_t (*)(int, const void *, size_t);
    static const Write real = next<Write>("write");
    return real(fd, bytes, count);
}

extern "C" int rename(const char *oldPath, const char *newPath)
{
    const std::size_t length = std::strlen(oldPath);
    if (fault() == "no-exchange-spare" && length > 0 && oldPath[length - 1] == '~') {
        errno = EIO;
        return -1;
    }
    using Rename = int (*)(const char *, const char *);
    static const Rename real = next<Rename>("rename");
    return real(oldPath, newPath);
}

extern "C" int syncfs(int fd)
{
    if (fault() == "flush") {
        errno = EIO;
        return -1;
    }
    using Sync = int (*)(int);
    static const Sync real = next<Sync>("syncfs");
    return real(fd);
}
