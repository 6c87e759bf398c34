#include "programs/standarddescriptors.h"

#include "base/error.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace digitprep {

QString holdStandardDescriptors()
{
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open takes the lowest free number, and every lower one is open by now: this one.
        const int opened = ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened < 0)
            return QStringLiteral("cannot open /dev/null: %1").arg(systemReason(errno));
    }
    return QString();
}

} // namespace digitprep
