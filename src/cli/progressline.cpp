/*
 * Keeps one terminal row up to date by overwriting it: update checks the terminal flag and the
 * time since the last drawing, then has text build the words. Both update and hide go by shown_,
 * so the first update after a hide draws at once.
 */
#include "progressline.h"

#include "base/counted.h"

#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds kRedrawInterval(100);

// The terminal's width; a longer line would wrap, and a carriage return would then go back to
// the start of its last part only.
int terminalColumns()
{
    winsize size{};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

QString duration(double seconds)
{
    // Rounding comes before the split into units, so 59.6 seconds gives 1:00 rather than 0:60.
    const qint64 whole = qint64(seconds + 0.5);
    return whole >= 3600 ? QStringLiteral("%1:%2:%3")
                               .arg(whole / 3600)
                               .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
                               .arg(whole % 60, 2, 10, QLatin1Char('0'))
                         : QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

void writeToTerminal(const QByteArray &bytes)
{
    // Standard error is unbuffered, so this is one write; a failure to draw is not worth a word.
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
}

} // namespace

ProgressLine::ProgressLine(qint64 folders)
    : active_(::isatty(STDERR_FILENO) == 1), folders_(folders), start_(Clock::now())
{
}

QString ProgressLine::text(qint64 foldersDone, qint64 samples, double seconds) const
{
    QString line = QStringLiteral("folders %1 of %2, %3")
                       .arg(foldersDone)
                       .arg(folders_)
                       .arg(digitprep::counted(samples, "sample", "samples"));
    // Both figures divide by these values, so they wait until neither is zero.
    if (seconds > 0 && foldersDone > 0) {
        line += QStringLiteral(", %1 samples/s").arg(qint64(double(samples) / seconds));
        // Assumes the remaining folders take the average time so far: 120 of 1000 done in 6
        // seconds leaves 6 * 880 / 120 = 44, shown as 0:44.
        line += QStringLiteral(", %1 left")
                    .arg(duration(seconds * double(folders_ - foldersDone) / double(foldersDone)));
    }
    return line;
}

void ProgressLine::update(qint64 foldersDone, qint64 samples)
{
    if (!active_)
        return;
    const Clock::time_point now = Clock::now();
    if (shown_ && now - drawn_ < kRedrawInterval)
        return;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // The last column stays free, so 80 columns allow 79 characters.
    const QByteArray line = text(foldersDone, samples, seconds).left(terminalColumns() - 1).toLocal8Bit();
    // Clearing after the text removes the tail of a longer previous line.
    writeToTerminal("\r" + line + "\033[K");
    shown_ = true;
    drawn_ = now;
}

void ProgressLine::hide()
{
    if (!shown_)
        return;
    writeToTerminal("\r\033[K");
    shown_ = false;
}
