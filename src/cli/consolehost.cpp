#include "consolehost.h"

#include "plan/missinghints.h"

#include "base/counted.h"
#include "base/error.h"
#include "programs/programanswer.h"

#include <cerrno>
#include <cstdio>

#include <stdio_ext.h>
#include <unistd.h>

namespace {

// One call per line, so that a line to the unbuffered standard error is one write.
bool writeLine(std::FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size());
}

} // namespace

void ConsoleHost::folderStarted(const QString &folder)
{
    directory_ = folder;
}

// Call this straight after the write, while errno still belongs to it. Only the first failure is
// kept, and EIO stands in for an errno of 0, because an outputError_ of 0 means no failure.
void ConsoleHost::noteOutput(bool written)
{
    if (!written && outputError_ == 0)
        outputError_ = errno != 0 ? errno : EIO;
}

ConsoleHost::ConsoleHost(bool showGrids, qint64 folders)
    : showGrids_(showGrids), progress_(folders), outputIsTerminal_(::isatty(STDOUT_FILENO) == 1)
{
    // A terminal shows standard output line by line, which would break into the progress line
    // at every log line; buffered, it goes out at the flushes, where the line steps aside.
    if (outputIsTerminal_)
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
}

void ConsoleHost::folderDone()
{
    if (!missingHere_.isEmpty()) {
        // The hints need the folder's whole list of missing names and whether any digit was saved
        // there, so they wait until the folder ends.
        for (const QString &hint : missingBitmapHints(directory_, missingHere_, foundHere_))
            reportError(hint);
        missingHere_.clear();
    }
    foundHere_ = false;
    ++foldersDone_;
    progress_.update(foldersDone_, samplesDone_);
}

void ConsoleHost::flushOutput()
{
    // With nothing pending the flush prints nothing, so the progress line can stay.
    if (outputIsTerminal_ && __fpending(stdout) > 0)
        progress_.hide();
    noteOutput(std::fflush(stdout) == 0);
}

void ConsoleHost::writeDiagnostic(const QString &line)
{
    // Flushing first puts log lines written earlier ahead of the diagnostic. The hide that follows
    // is still needed, as flushOutput skips it when nothing is pending or standard output is no
    // terminal.
    flushOutput();
    progress_.hide();
    writeLine(stderr, line);
}

void ConsoleHost::reportError(const QString &message)
{
    writeDiagnostic(QLatin1String("digitprep-batch: ") + message);
}

QString ConsoleHost::finishOutput()
{
    progress_.hide();
    const QString flushFailure = digitprep::flushStandardOutput();
    // An earlier write error wins over the result of this last flush.
    return outputError_ != 0 ? digitprep::systemReason(outputError_) : flushFailure;
}

void ConsoleHost::appendLog(const QString &line)
{
    // Quiet drops log lines only; digitSaved still prints its grids.
    if (!quiet_)
        noteOutput(writeLine(stdout, line));
}

void ConsoleHost::showAndReact()
{
    // The console's counterpart of letting the window repaint: the new digit line shows before
    // the digit's work starts, even when standard output is a pipe.
    flushOutput();
    progress_.update(foldersDone_, samplesDone_);
}

void ConsoleHost::reportMissing(const QString &message)
{
    writeDiagnostic(message);
}

void ConsoleHost::reportUnreadable(const QString &message)
{
    writeDiagnostic(QLatin1String("digitprep-batch: ") + message);
}

void ConsoleHost::bitmapDone(const digitprep::RunItem &item, const digitprep::BitmapOutcome &outcome)
{
    using Status = digitprep::BitmapOutcome::Status;
    if (outcome.status == Status::Missing) {
        ++missing_;
        // The bitmap's path is FOLDER/NAME; the hints name it by NAME.
        missingHere_.append(item.source.mid(item.folder.size() + 1));
    } else if (outcome.status == Status::Failed) {
        ++failed_;
    } else if (outcome.status == Status::Skipped) {
        ++skipped_;
    }
    if (!item.groupMatched && outcome.status != Status::Skipped)
        ++ungrouped_;
}

void ConsoleHost::reportSummary()
{
    QString summary = QStringLiteral("digitprep-batch: %1, %2 missing")
                          .arg(digitprep::counted(failed_, "bitmap failed", "bitmaps failed"))
                          .arg(missing_);
    if (skipped_ > 0)
        summary += QStringLiteral(", %1 skipped").arg(skipped_);
    writeDiagnostic(summary);
}

void ConsoleHost::reportUngrouped()
{
    if (ungrouped_ > 0)
        writeDiagnostic(
            QStringLiteral("digitprep-batch: %1 matched no --group pattern; each is a group of its own")
                .arg(digitprep::counted(ungrouped_, "path", "paths")));
}

void ConsoleHost::reportPaperWarning(const QString &warning)
{
    if (!warning.isEmpty())
        writeDiagnostic(QLatin1String("digitprep-batch: warning: ") + warning);
}

void ConsoleHost::reportNote(const QString &line)
{
    writeDiagnostic(QLatin1String("digitprep-batch: ") + line);
}

void ConsoleHost::reportDataFileKept(const QString &message)
{
    writeDiagnostic(QLatin1String("digitprep-batch: ") + message);
}

void ConsoleHost::digitSaved(int, const digitprep::DigitSample &sample)
{
    ++samplesDone_;
    foundHere_ = true;
    if (!showGrids_)
        return;
    if (showInkThreshold_)
        noteOutput(writeLine(stdout, QStringLiteral("ink-threshold=%1").arg(sample.inkThreshold)));
    // The grid at its size: the sample's cells when the run makes another shape.
    const digitprep::CellGrid &cells = sample.cells;
    const int side = cells.isEmpty() ? digitprep::kGridSize : cells.size();
    QByteArray row(side + 1, '\n');
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x)
            row[x] = (cells.isEmpty() ? sample.grid.isInk(x, y) : cells.isInk(x, y)) ? '#' : '.';
        noteOutput(std::fwrite(row.constData(), 1, std::size_t(row.size()), stdout)
                   == std::size_t(row.size()));
    }
}
