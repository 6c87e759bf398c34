#include "programs/programanswer.h"

#include "base/error.h"

#include <cerrno>
#include <cstdio>

namespace digitprep {

int printAnswer(const char *program, const char *text)
{
    // A text longer than the stream's buffer meets a full disk inside fputs already, whose
    // reason the flush after it no longer sees.
    errno = 0;
    const bool put = std::fputs(text, stdout) >= 0;
    const int putError = errno;
    QString failure = flushStandardOutput();
    if (!put && putError != 0)
        failure = systemReason(putError);
    if (failure.isEmpty())
        return 0;
    printProblem(program, QStringLiteral("cannot write standard output: ") + failure);
    return 1;
}

void printProblem(const char *program, const QString &problem)
{
    std::fprintf(stderr, "%s: %s\n", program, qPrintable(problem));
}

int printBadUsage(const char *program, const QString &problem)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, qPrintable(problem),
                 program);
    return 2;
}

QString flushStandardOutput()
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return QString();
    return systemReason(errno != 0 ? errno : EIO);
}

} // namespace digitprep
