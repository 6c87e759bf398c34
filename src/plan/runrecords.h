#pragma once

#include "plan/outputcheck.h"

#include "output/manifest.h"
#include "run/batchrun.h"
#include "run/runlist.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

struct Options;
class FlagsRecord;

namespace digitprep {
class DataSetAudit;
class WrittenFiles;
} // namespace digitprep

// One file a run keeps beside its data file, built from what the run reports of each bitmap:
// the manifest and its settings file, the NumPy arrays, the sheet, the flags and their report.
class RunRecord
{
public:
    // When the record is saved. WithTheLines: once the folders are done, and also when an error
    // ends the run, for what was done up to it, as the data file keeps its lines; such a file
    // left by an earlier run is removed with its data file. AfterTheRun: only once the run went
    // well and its data file is in place.
    enum class Saved { WithTheLines, AfterTheRun };

    virtual ~RunRecord() = default;

    // The files it writes for a run over list, each with the option that names it, for the
    // checks before the run.
    virtual QList<PlannedOutput> outputs(const digitprep::RunList &list) const = 0;
    virtual Saved saved() const { return Saved::WithTheLines; }

    // Called as the run starts, once the files of an earlier run are removed: a record written
    // as the run goes makes its file here. Throws Error "cannot write PATH: REASON".
    virtual void start(const digitprep::RunList &list, digitprep::WrittenFiles &written);
    // Called once per bitmap looked at, in run order (RunHost::bitmapDone).
    virtual void add(const digitprep::RunItem &item, const digitprep::BitmapOutcome &outcome) = 0;

    // Writes the file or files whole. Throws Error "cannot write PATH: REASON".
    virtual void save(digitprep::WrittenFiles &written) = 0;

    // What it has to say once the run went well and every record is saved: lines for standard
    // error, each to follow "digitprep-batch: ".
    virtual QStringList closingLines();
};

// The records a command line asks for, fed together and saved in the order they were asked for.
class RunRecords
{
public:
    // The records options name (--sheet, --manifest, --npy, --flags or --report).
    explicit RunRecords(const Options &options);

    // Every record's files, in turn.
    QList<PlannedOutput> outputs(const digitprep::RunList &list) const;

    // Removes the files the records saved with the lines would write, left by an earlier run: a
    // run that a signal, a crash or a kill ends before it saves its own must not leave them
    // beside its lines, which they would claim to describe. One that cannot be removed is left to
    // the save, which names the reason. Then starts every record. Throws Error "cannot write
    // PATH: REASON" for a record that cannot start.
    void start(const digitprep::RunList &list, digitprep::WrittenFiles &written);

    void add(const digitprep::RunItem &item, const digitprep::BitmapOutcome &outcome);

    // Saves the records saved at moment. Throws Error for the first that fails.
    void save(RunRecord::Saved moment, digitprep::WrittenFiles &written);

    // Every record's closing lines, in turn.
    QStringList closingLines();

    // The samples' flags, once the records are saved after the run; null without --flags or
    // --report.
    const digitprep::DataSetAudit *audit() const;

private:
    std::vector<std::unique_ptr<RunRecord>> records_;
    // The flags record among records_, if any.
    FlagsRecord *flags_ = nullptr;
};

// A host that hands every bitmap's outcome to the records, and everything to the host it wraps.
class RecordingHost : public digitprep::RunHost
{
public:
    RecordingHost(digitprep::RunHost &host, RunRecords &records) : host_(host), records_(records) {}

    void appendLog(const QString &line) override { host_.appendLog(line); }
    void showAndReact() override { host_.showAndReact(); }
    void reportMissing(const QString &message) override { host_.reportMissing(message); }
    void reportDataFileKept(const QString &message) override { host_.reportDataFileKept(message); }
    QString imageDirectory() override { return host_.imageDirectory(); }
    void digitSaved(int digit, const digitprep::DigitSample &sample) override
    {
        host_.digitSaved(digit, sample);
    }
    void bitmapDone(const digitprep::RunItem &item, const digitprep::BitmapOutcome &outcome) override;
    void folderStarted(const QString &folder) override { host_.folderStarted(folder); }
    void folderDone() override { host_.folderDone(); }
    void reportUnreadable(const QString &message) override { host_.reportUnreadable(message); }
    bool stopRequested() override { return host_.stopRequested(); }

private:
    digitprep::RunHost &host_;
    RunRecords &records_;
};
