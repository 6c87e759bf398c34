#pragma once

#include "batchrun.h"

#include <QString>

// Runs the batch on the console: the log goes to standard output, missing bitmaps and errors to
// standard error. Standard output is buffered and flushed once per digit and before anything goes
// to standard error, so the two streams stay in order on a terminal without a flush per line.
class ConsoleHost : public digitprep::RunHost
{
public:
    explicit ConsoleHost(bool showGrids) : showGrids_(showGrids) {}

    void setImageDirectory(const QString &directory) { directory_ = directory; }
    bool anyMissing() const { return anyMissing_; }

    // "digitprep-batch: MESSAGE" on standard error.
    void reportError(const QString &message);

    // Flushes standard output; false when it could not be written (a closed pipe, a full disk).
    bool finishOutput();

    void appendLog(const QString &line) override;
    void processEvents() override;
    void reportMissing(const QString &message) override;
    QString imageDirectory() override { return directory_; }
    void digitSaved(int digit, const digitprep::Grid &grid, const digitprep::CropSize &crop) override;

private:
    const bool showGrids_;
    bool anyMissing_ = false;
    QString directory_;
};
