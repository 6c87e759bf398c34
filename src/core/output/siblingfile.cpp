#include "output/siblingfile.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace digitprep {

int createSiblingFile(const QByteArray &target, QByteArray &name)
{
    static unsigned counter = 0;
    const QByteArray prefix = target + '.' + QByteArray::number(qint64(::getpid())) + '-';
    // A name left by an earlier process with the same id is skipped.
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix + QByteArray::number(counter++);
        const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace digitprep
