#pragma once

#include "base/error.h"
#include "output/bitmapstatus.h"
#include "output/dataappender.h"
#include "run/runcontext.h"
#include "run/paperwarning.h"
#include "run/runlist.h"
#include "run/runsettings.h"
#include "run/samplesource.h"
#include "sample/digitsample.h"
#include "sample/sample.h"

#include <QString>

#include <optional>

namespace digitprep {

// What became of one bitmap of a run.
struct BitmapOutcome
{
    using Status = BitmapStatus;

    Status status = Status::Ok;
    qint64 line = 0;                     // for Ok: the data file's line it made, from 1
    qint64 number = 0;                   // for Ok: its place among the samples the run wrote, from 1
    bool heldOut = false;                // for Ok: its line is in the held-out file
    QString reason;                      // for Failed and Skipped: why it was not read
    const DigitSample *sample = nullptr; // for Ok
};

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
    // place of ".bmp"). Returns once the user has seen it (the window's box is modal).
    virtual void reportMissing(const QString &message) = 0;

    // Reports, before the run goes on, that the data file left by an earlier run could not be
    // deleted and that its lines come first; message is "test.data could not be deleted (REASON);
    // its N lines stay in front". Returns once the user has seen it.
    virtual void reportDataFileKept(const QString &message) = 0;

    // The image directory as it stands now; read afresh for every path built.
    virtual QString imageDirectory() = 0;

    // Called after a digit's 16 x 16 image has been saved, with what the per-digit work found.
    virtual void digitSaved(int digit, const DigitSample &sample);

    // Called once per bitmap looked at, in run order: once its line is in the data file, or once
    // it was found missing or could not be read (before the error ends the run, if it does), or
    // passed over (RunItem::passedOver).
    virtual void bitmapDone(const RunItem &item, const BitmapOutcome &outcome);

    // With RunSettings::keepGoing, reports a bitmap that could not be read and was passed over;
    // message is "cannot read PATH: REASON".
    virtual void reportUnreadable(const QString &message);

    // In a run over a list (BatchRun::processList): called before the first item of each folder
    // (folder as the item has it), and once that folder's items are done.
    virtual void folderStarted(const QString &folder);
    virtual void folderDone();

    // Asked before each digit and again once its events have been let through; true ends the run
    // there, the digits before it done in full and nothing of this one done but its log line.
    // The window says so once it has been asked to close; the default never stops.
    virtual bool stopRequested();

    // Whether the reports wait on a person (the window's boxes are modal). If so, every line so
    // far is swapped into the data file before a bitmap is reported missing or unreadable, so the file
    // holds what was processed for as long as the report waits, a kill included; otherwise the
    // lines keep their batch. The default is false.
    virtual bool reportsWaitForUser() const;
};

// The log line that opens a digit's run: "-- d --".
QString digitLogLine(int digit);

// The batch run of the "Begin" button, over the digits 0 to 9 of the host's image directory, or
// over the items of a run list. Any failure other than a missing bitmap throws Error and ends the
// run, unless it is a bitmap that cannot be read and the settings say to keep going; what was
// written to disk before it stays. Everything it writes goes through context. An item without a
// picture path gets no 16 x 16 file.
//
// The data file grows by a batch of lines at a time at the cost of the lines (see
// DataFileAppender); the lines not yet in it are swapped in, and its second copy removed, by
// finish() or when the run object goes.
class BatchRun
{
public:
    BatchRun(RunHost &host, RunContext &context, const RunSettings &settings = {})
        : host_(host),
          context_(context),
          inputSuffix_(settings.inputSuffix),
          dataFilePath_(settings.dataFile),
          testFilePath_(settings.testDataFile),
          keepGoing_(settings.keepGoing),
          inkChosenPerBitmap_(settings.sample.ink.automatic),
          pictureCells_(settings.sample.shape.cells),
          sampler_(settings.sample)
    {
    }

    // removeDataFile(), processFolder(), then finish().
    void run();

    // Swaps the data file's last lines in and removes its second copy, so the run's files are all
    // in place for the flush; the same for the held-out file, written empty when it holds no line.
    // Throws Error "cannot write test.data: REASON".
    void finish();

    // ProcessDigit for the digits 0 to 9 in turn, until the host asks to stop.
    void processFolder();

    // The per-digit run over the host's image directory, read once the digit's events have been
    // let through. Returns false when the digit's bitmap is missing (reported to the host) or the
    // host asked to stop while its events were let through, true when its sample line and 16 x 16
    // image were written.
    bool ProcessDigit(int digit);

    // The same for every item of source in turn, until the host asks to stop, each item's label in
    // place of the digit and its paths as they stand; the host is told where each folder starts and
    // ends. An item passed over has no digit line; the host is told of it. When the source works
    // ahead on other threads (run/runworkers.h), the log, the missing-bitmap messages, the data
    // file's lines and everything the host sees still happen on the calling thread in the order of
    // a run without them, and a failure is reported where that run would report it; only the
    // 16 x 16 files of later items may then have been written (each as a run that goes on would
    // write it).
    void processList(SampleSource &source);

    // Removes the data file (./test.data unless the settings name another) if it exists. When it
    // cannot be removed, its lines stay in front of the new ones, and the host is told so (unless
    // the file cannot even be read: the first digit then ends the run with that error). The
    // held-out file, if the settings name one, is removed too; its first line replaces one that
    // could not be.
    void removeDataFile();

    // When most of the digits written so far had ink on every edge, the warning that the paper
    // may not be white (see PaperWarning); else empty.
    QString paperWarning() const { return paper_.message(inkChosenPerBitmap_); }
    // The same without the advice on --ink-threshold, for a host that offers its own.
    QString paperFinding() const { return paper_.finding(); }

private:
    // Logs the digit line and lets the host react; false when the host asked to stop there.
    bool beginDigit(int digit);
    // Everything of an item after its digit line.
    bool processBitmap(WorkedItem &worked);
    void passOver(const RunItem &item);
    // The item's log lines and data line.
    void writeSample(const RunItem &item, const DigitSample &sample);
    void reportMissing(const RunItem &item);
    // Swaps the lines gathered so far into the data file and the held-out file.
    void swapInLines();
    // Swaps the lines gathered so far in when the host's report is about to wait on a person.
    void linesOnDiskBeforeReport();
    // Tells the host that item could not be read; whether the run goes on past it.
    bool goesOnAfter(const RunItem &item, const Error &error);
    DataFileAppender &dataFile();
    DataFileAppender &testFile();

    RunHost &host_;
    RunContext &context_;
    const QString inputSuffix_;
    const QString dataFilePath_;
    const QString testFilePath_;
    const bool keepGoing_;
    const bool inkChosenPerBitmap_;
    const int pictureCells_; // the side of the pictures ProcessDigit names

    // The data file's lines: those an earlier run left that could not be deleted, and this run's.
    qint64 keptLines_ = 0;
    qint64 linesAppended_ = 0;
    std::optional<DataFileAppender> dataFile_;
    // The held-out file's lines, and the samples of both files.
    qint64 testLines_ = 0;
    qint64 samples_ = 0;
    std::optional<DataFileAppender> testFile_;
    // The digits' work for ProcessDigit, its memory kept across digits and released when the run
    // object goes.
    ItemSampler sampler_;
    PaperWarning paper_;
};

} // namespace digitprep
