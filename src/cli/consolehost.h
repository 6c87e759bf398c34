#pragma once

#include "progressline.h"

#include "run/batchrun.h"

#include <QString>


// Runs the batch on the console: the log goes to standard output, missing bitmaps and errors to
// standard error. Standard output is buffered and flushed once per digit and before anything goes
// to standard error, so the two streams stay in order on a terminal without a flush per line.
// It only prints: the records of a run (runrecords.h) are kept by a host that wraps it.
class ConsoleHost : public digitprep::RunHost
{
public:
    // A run over folders image folders, with a progress line over them on standard error if that
    // is a terminal.
    ConsoleHost(bool showGrids, qint64 folders);

    // Has --show print each digit's ink threshold ("ink-threshold=N") before its grid.
    void showInkThreshold() { showInkThreshold_ = true; }
    bool anyMissing() const { return missing_ > 0; }
    bool anyFailed() const { return failed_ > 0; }
    bool anySkipped() const { return skipped_ > 0; }

    // "digitprep-batch: N bitmaps failed, M missing" on standard error, and ", K skipped" after it
    // when entries of a class folder were passed over.
    void reportSummary();
    // "digitprep-batch: N paths matched no --group pattern; each is a group of its own" on standard
    // error, when any bitmap's path did not (RunItem::groupMatched).
    void reportUngrouped();
    // The run's warning that the paper may not be white (BatchRun::paperWarning), if it has one,
    // on standard error.
    void reportPaperWarning(const QString &warning);
    // "digitprep-batch: LINE" on standard error.
    void reportNote(const QString &line);

    // Leaves the per-digit log lines out of standard output.
    void setQuiet(bool quiet) { quiet_ = quiet; }

    // "digitprep-batch: MESSAGE" on standard error.
    void reportError(const QString &message);

    // Flushes standard output. Returns the system's reason for the first write to it that
    // failed during the run (a closed pipe, a full disk), or an empty string when all went out.
    QString finishOutput();

    void appendLog(const QString &line) override;
    void showAndReact() override;
    void reportMissing(const QString &message) override;
    void reportDataFileKept(const QString &message) override;
    QString imageDirectory() override { return directory_; }
    void digitSaved(int digit, const digitprep::DigitSample &sample) override;
    void bitmapDone(const digitprep::RunItem &item, const digitprep::BitmapOutcome &outcome) override;
    void reportUnreadable(const QString &message) override;
    // Starts the next folder.
    void folderStarted(const QString &folder) override;
    // Says what may have made the folder's bitmaps missing, if any were (see missingBitmapHints).
    void folderDone() override;

private:
    // Remembers errno of the first failed write to standard output; a later one often has lost it.
    void noteOutput(bool written);
    // Flushes standard output, the progress line first taken away where the two would mix.
    void flushOutput();
    // Writes line to standard error, standard output flushed first.
    void writeDiagnostic(const QString &line);

    const bool showGrids_;
    bool showInkThreshold_ = false;
    bool quiet_ = false;
    qint64 missing_ = 0;
    qint64 failed_ = 0;
    qint64 skipped_ = 0;
    qint64 ungrouped_ = 0;
    int outputError_ = 0;
    ProgressLine progress_;
    // Whether standard output is a terminal too, where it would mix with the progress line.
    const bool outputIsTerminal_;
    qint64 foldersDone_ = 0;
    qint64 samplesDone_ = 0;
    QString directory_;
    // The current folder's missing bitmaps by name, and whether any of its bitmaps was read.
    QStringList missingHere_;
    bool foundHere_ = false;
};
