#pragma once

#include "samplemodel.h"

#include "plan/options.h"
#include "run/batchrun.h"

#include <QMutex>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <vector>

// A digitprep-batch run of options on a thread of its own: planned, locked and run as the
// command line runs it (runPlanned), so the data file and records come out byte for byte the
// same. The window polls what it found (take()) and asks it to stop (requestStop()); nothing in
// it touches a widget.
class DataSetRun : public QThread, private digitprep::RunHost
{
    Q_OBJECT

public:
    // How the run ended, once the thread has finished.
    struct Ending
    {
        enum class Kind { Finished, Stopped, Failed };
        Kind kind = Kind::Finished;
        // For Failed: "cannot read PATH: REASON" and the like, or why the plan was refused.
        QString problem;
        // The samples written, the bitmaps missing and those that failed or were passed over.
        qint64 written = 0;
        qint64 missing = 0;
        qint64 failed = 0;
        qint64 skipped = 0;
        // The paper warning without its advice on the command line, and the records' closing
        // lines (the set's health), for a run that finished.
        QString paperFinding;
        QStringList notes;
        // With --flags: every written sample's item and flags as the audit found them.
        std::vector<std::pair<std::uint32_t, std::uint8_t>> auditedFlags;
    };

    explicit DataSetRun(const Options &options, QObject *parent = nullptr);
    ~DataSetRun() override;

    // What the run found since the last call: new samples in run order, and the problems met
    // ("DIR/d.bmp NOT FOUND!", "cannot read PATH: REASON"). Any thread.
    void take(std::vector<SampleEntry> &samples, QStringList &problems);
    // The bitmaps looked at and the run's list of them, which the plan gives; the list is
    // empty until then.
    qint64 done() const { return done_.load(); }
    qint64 total() const { return total_.load(); }
    digitprep::RunList list() const;

    // Ends the run before its next bitmap, the lines so far whole.
    void requestStop() { stop_.store(true); }

    // Valid once finished() has been emitted.
    const Ending &ending() const { return ending_; }

protected:
    void run() override;

private:
    void runPlan();
    void note(const QString &problem);

    void appendLog(const QString &) override {}
    void showAndReact() override {}
    void reportMissing(const QString &message) override;
    void reportDataFileKept(const QString &message) override { note(message); }
    QString imageDirectory() override { return {}; }
    void bitmapDone(const digitprep::RunItem &item, const digitprep::BitmapOutcome &outcome) override;
    void reportUnreadable(const QString &message) override;
    bool stopRequested() override { return stop_.load(); }

    Options options_;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> done_{0};
    std::atomic<qint64> total_{0};
    mutable QMutex mutex_;
    // Guarded by mutex_.
    digitprep::RunList list_;
    std::vector<SampleEntry> newSamples_;
    QStringList newProblems_;
    // Only the run's thread writes it, before it finishes.
    Ending ending_;
};
