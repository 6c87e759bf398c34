#include "output/siblingfile.h"

#include "output/writtenfiles.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <unistd.h>

namespace digitprep {

namespace {

// A file name's limit in bytes on Linux's file systems.
constexpr qsizetype kMaxNameBytes = NAME_MAX;

// target's name with suffix, the name cut short where the whole would exceed the limit for a
// name, at a character boundary so that a name left behind still reads.
QByteArray siblingName(const QByteArray &target, const QByteArray &suffix)
{
    const qsizetype nameStart = target.lastIndexOf('/') + 1;
    qsizetype nameEnd = target.size();
    const qsizetype fits = nameStart + kMaxNameBytes - suffix.size();
    if (nameEnd > fits) {
        nameEnd = fits;
        // A byte 10xxxxxx continues a UTF-8 character begun before it.
        while (nameEnd > nameStart && (quint8(target[nameEnd]) & 0xC0) == 0x80)
            --nameEnd;
    }
    return target.left(nameEnd) + suffix;
}

// Calls make with new names beside target ("NAME.PID-N" + end) until it gives something other
// than -1 with errno EEXIST, and returns that. A name left by an earlier process with the same id,
// or put there by anyone, is skipped. (Seeding a random generator costs a small run more than all
// its names.)
template<typename Make>
int firstFreeName(const QByteArray &target, QByteArray &name, WrittenFiles &written, const char *end,
                  Make make)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = siblingName(target, written.nextTemporarySuffix() + end);
        const int result = make(name);
        if (result >= 0 || errno != EEXIST)
            return result;
    }
    return -1;
}

} // namespace

int createSiblingFile(const QByteArray &target, QByteArray &name, WrittenFiles &written, int flags)
{
    return firstFreeName(target, name, written, "", [flags](const QByteArray &candidate) {
        return ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | flags, 0666);
    });
}

int linkSiblingName(const QByteArray &target, QByteArray &name, WrittenFiles &written)
{
    return firstFreeName(target, name, written, "~", [&target](const QByteArray &candidate) {
        return ::link(target.constData(), candidate.constData());
    });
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

} // namespace digitprep
