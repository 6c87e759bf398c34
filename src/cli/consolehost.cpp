#include "consolehost.h"

#include <cstdio>

namespace {

// One call per line, so that a line to the unbuffered standard error is one write.
void writeLine(std::FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

} // namespace

void ConsoleHost::reportError(const QString &message)
{
    std::fflush(stdout);
    writeLine(stderr, QLatin1String("digitprep-batch: ") + message);
}

bool ConsoleHost::finishOutput()
{
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

void ConsoleHost::appendLog(const QString &line)
{
    writeLine(stdout, line);
}

void ConsoleHost::processEvents()
{
    // The console's counterpart of letting the window repaint: the new digit line shows before
    // the digit's work starts, even when standard output is a pipe.
    std::fflush(stdout);
}

void ConsoleHost::reportMissing(const QString &message)
{
    anyMissing_ = true;
    std::fflush(stdout);
    writeLine(stderr, message);
}

void ConsoleHost::digitSaved(int, const digitprep::Grid &grid, const digitprep::CropSize &)
{
    if (!showGrids_)
        return;
    for (int y = 0; y < digitprep::kGridSize; ++y) {
        char row[digitprep::kGridSize + 1];
        for (int x = 0; x < digitprep::kGridSize; ++x)
            row[x] = grid.isInk(x, y) ? '#' : '.';
        row[digitprep::kGridSize] = '\n';
        std::fwrite(row, 1, sizeof row, stdout);
    }
}
