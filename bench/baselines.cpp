/*
 * Measures three costs: reading ten files raw, decoding them with Qt, and saving one file by
 * replacement. The first two go through 0.bmp to 9.bmp in order and stop at the first failure
 * through a shared throwing helper. The save times itself, while the other two leave timing to the
 * caller.
 */
#include "baselines.h"

#include "output/filereplace.h"
#include "output/writtenfiles.h"
#include "stopwatch.h"

#include <QImage>
#include <QImageReader>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

QString digitFile(const QString &directory, int digit)
{
    return directory + QStringLiteral("/%1.bmp").arg(digit);
}

[[noreturn]] void fail(const QString &path, const QString &reason, const char *action = "read")
{
    throw std::runtime_error(
        QStringLiteral("cannot %1 %2: %3").arg(QLatin1String(action), path, reason).toStdString());
}

// A full data file: ten lines of 1,811 characters and CR LF.
constexpr qint64 kDataFileBytes = 10 * 1813;

} // namespace

std::int64_t readDigitFiles(const QString &directory)
{
    // One buffer of 1 MiB serves all ten files, so it is allocated and cleared once.
    std::vector<char> buffer(std::size_t(1) << 20);
    std::int64_t total = 0;
    for (int digit = 0; digit <= 9; ++digit) {
        const QString path = digitFile(directory, digit);
        const int fd = ::open(qPrintable(path), O_RDONLY);
        if (fd < 0)
            fail(path, QString::fromLocal8Bit(std::strerror(errno)));
        ssize_t count;
        while ((count = ::read(fd, buffer.data(), buffer.size())) > 0)
            total += count;
        // close may change errno, so the error of the read is kept first.
        const int readErrno = errno;
        ::close(fd);
        if (count < 0)
            fail(path, QString::fromLocal8Bit(std::strerror(readErrno)));
    }
    return total;
}

void decodeDigitFilesWithQt(const QString &directory)
{
    for (int digit = 0; digit <= 9; ++digit) {
        const QString path = digitFile(directory, digit);
        QImageReader reader(path, "bmp");
        reader.setAllocationLimit(4096); // megabytes; the default 128 refuses the 6000 x 6000 sets
        if (reader.read().isNull())
            fail(path, reader.errorString());
    }
}

double timeFileReplace(const QString &path)
{
    // Built before the stopwatch starts, so filling the 18,130 bytes is not timed.
    const QByteArray text(kDataFileBytes, '0');
    digitprep::WrittenFiles written;
    Stopwatch watch;
    digitprep::replaceFile(path, text, written);
    return watch.lap();
}

} // namespace bench
