#pragma once

#include "sample/digitsample.h"
#include "sample/sample.h"

#include <QString>

namespace digitprep {

// What a batch run needs from the program it runs in: the window or the command line.
class RunHost
{
public:
    virtual ~RunHost() = default;

    // Adds a line at the end of the progress log.
    virtual void appendLog(const QString &line) = 0;

    // Called once per digit, right after its digit line: the host shows the new line and reacts
    // to what waits for it (the window repaints and takes input) before the digit's work starts.
    virtual void showAndReact() = 0;

    // Reports a missing bitmap; message is "DIR/d.bmp NOT FOUND!" (with the run's input suffix in
    // place of ".bmp"). Returns once the user has
    // seen it (the window's box is modal).
    virtual void reportMissing(const QString &message) = 0;

    // The image directory as it stands now; read afresh for every path built.
    virtual QString imageDirectory() = 0;

    // Called after a digit's 16 x 16 image has been saved, with what the per-digit work found.
    virtual void digitSaved(int digit, const DigitSample &sample);

    // Asked before each digit and again once its events have been let through; true ends the run
    // there, the digits before it done in full and nothing of this one done but its log line.
    // The window says so once it has been asked to close; the default never stops.
    virtual bool stopRequested();
};

// The log line that opens a digit's run: "-- d --".
QString digitLogLine(int digit);

// The image directory both programs start with: the folder "images" beside the program. Needs
// the application object.
QString defaultImageDirectory();

// What a run may be asked beyond the "Begin" button's defaults.
struct RunSettings
{
    SampleSettings sample;
    // Digit d is read from DIR/d + inputSuffix; what the file holds is decided by its content.
    QString inputSuffix = QStringLiteral(".bmp");
};

// The batch run of the "Begin" button, over the digits 0 to 9 of the host's image directory.
// Any failure other than a missing bitmap throws Error and ends the run; what was written to
// disk before it stays.
class BatchRun
{
public:
    explicit BatchRun(RunHost &host, const RunSettings &settings = {})
        : host_(host), inputSuffix_(settings.inputSuffix), sampler_(settings.sample)
    {
    }

    // Deletes a stale data file (whether that works is not examined), then processFolder().
    void run();

    // ProcessDigit for the digits 0 to 9 in turn, until the host asks to stop.
    void processFolder();

    // The per-digit run. Returns false when the digit's bitmap is missing (reported to the host)
    // or the host asked to stop while its events were let through, true when its sample line and
    // 16 x 16 image were written.
    bool ProcessDigit(int digit);

    // Removes ./test.data if it exists; the outcome is deliberately not examined, so lines of a
    // file that survives stay in front of the new ones.
    static void removeDataFile();

    static QString sourcePath(const QString &directory, int digit,
                              const QString &inputSuffix = RunSettings().inputSuffix);
    static QString gridImagePath(const QString &directory, int digit);

private:
    RunHost &host_;
    const QString inputSuffix_;
    // Reused across digits so a large bitmap's plane and read block are allocated and paged in
    // once per run; released when the run object goes.
    DigitSampler sampler_;
};

} // namespace digitprep
