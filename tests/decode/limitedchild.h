#pragma once

// Work run in a forked child under a limit on its address space, as `ulimit -v` sets it.

#include <QByteArray>
#include <QString>

#include <cstdio>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// Whether this build runs under the address sanitizer, whose shadow memory takes more address
// space than any limit a test would set.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The address space this process uses, in bytes; 0 when it cannot be told.
inline qint64 addressSpaceInUse()
{
    long pages = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return qint64(pages) * ::sysconf(_SC_PAGESIZE);
}

namespace detail {

inline QByteArray readAll(int fd)
{
    QByteArray bytes;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, qsizetype(got));
    return bytes;
}

} // namespace detail

// Runs work in a forked child whose address space may not exceed limit bytes, and gives back the
// string work returns, and, when standardError is given, what the child wrote to standard error;
// false, with the reason in result, when the child could not be run or did not finish.
template<typename Work>
bool runInLimitedChild(qint64 limit, Work work, QString &result, QString *standardError = nullptr)
{
    int channel[2];
    int errors[2];
    if (::pipe(channel) != 0 || ::pipe(errors) != 0)
        return result = QStringLiteral("no pipe"), false;
    const pid_t child = ::fork();
    if (child < 0)
        return result = QStringLiteral("no child"), false;
    if (child == 0) {
        ::close(channel[0]);
        ::close(errors[0]);
        if (standardError)
            ::dup2(errors[1], STDERR_FILENO);
        const rlimit space{rlim_t(limit), rlim_t(limit)};
        if (addressSpaceInUse() == 0 || ::setrlimit(RLIMIT_AS, &space) != 0)
            ::_exit(2);
        const QByteArray message = work().toUtf8();
        const bool written = ::write(channel[1], message.constData(), size_t(message.size()))
                             == message.size();
        ::_exit(written ? 0 : 3);
    }
    ::close(channel[1]);
    ::close(errors[1]);
    // The child writes little to either pipe, so reading one after the other cannot stall it.
    const QByteArray message = detail::readAll(channel[0]);
    const QByteArray errorText = detail::readAll(errors[0]);
    ::close(channel[0]);
    ::close(errors[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (standardError)
        *standardError = QString::fromUtf8(errorText);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return result = QStringLiteral("the child ended with status %1").arg(status), false;
    result = QString::fromUtf8(message);
    return true;
}

} // namespace testsupport
