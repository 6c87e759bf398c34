/*
 * Plans a batch run, locks its data file and carries it out on a separate thread, collecting the
 * results for a window that polls. The callbacks arriving during the run put samples and problems
 * into buffers under the mutex, and take() empties those buffers. Tallies and the final state
 * gather in ending_ without a lock, so they are to be read only after the thread has finished.
 */
#include "datasetrun.h"

#include "plan/plannedrun.h"
#include "plan/runplan.h"
#include "plan/runrecords.h"

#include "quality/datasetaudit.h"
#include "run/runcontext.h"

#include <QMutexLocker>

DataSetRun::DataSetRun(const Options &options, QObject *parent) : QThread(parent), options_(options) {}

DataSetRun::~DataSetRun()
{
    // The stop request comes first, or wait() would block until the whole plan was done. The wait
    // itself keeps the members alive for as long as the thread uses them.
    requestStop();
    wait();
}

void DataSetRun::take(std::vector<SampleEntry> &samples, QStringList &problems)
{
    const QMutexLocker lock(&mutex_);
    // Swapping keeps the lock short, as no sample is copied. Whatever the caller's containers held
    // lands in the buffers and is cleared there, not appended to.
    samples.swap(newSamples_);
    newSamples_.clear();
    problems.swap(newProblems_);
    newProblems_.clear();
}

digitprep::RunList DataSetRun::list() const
{
    const QMutexLocker lock(&mutex_);
    return list_;
}

void DataSetRun::note(const QString &problem)
{
    const QMutexLocker lock(&mutex_);
    newProblems_.append(problem);
}

void DataSetRun::reportMissing(const QString &message)
{
    ++ending_.missing;
    note(message);
}

void DataSetRun::reportUnreadable(const QString &message)
{
    ++ending_.failed;
    note(message);
}

void DataSetRun::bitmapDone(const digitprep::RunItem &item, const digitprep::BitmapOutcome &outcome)
{
    if (outcome.status == digitprep::BitmapOutcome::Status::Ok && outcome.sample) {
        SampleEntry entry;
        entry.cells = digitprep::packGrid(outcome.sample->grid);
        entry.item = std::uint32_t(item.index);
        entry.number = std::uint32_t(outcome.number);
        entry.line = std::uint32_t(outcome.line);
        entry.label = std::uint8_t(item.label);
        // What the sample's own grid and crop show; the flags that need the whole set come with
        // the audit at the end.
        entry.flags =
            digitprep::qualityRecord(*outcome.sample, item.label, item.index, outcome.line, 0).flags;
        ++ending_.written;
        const QMutexLocker lock(&mutex_);
        newSamples_.push_back(entry);
    } else if (outcome.status == digitprep::BitmapOutcome::Status::Skipped) {
        ++ending_.skipped;
    }
    ++done_;
}

void DataSetRun::run()
{
    // An exception that left run() would end the whole program, so it becomes a Failed ending.
    // Samples counted before it stay in ending_.written.
    try {
        runPlan();
    } catch (...) {
        ending_.kind = Ending::Kind::Failed;
        ending_.problem = currentFailure();
        note(ending_.problem);
    }
}

void DataSetRun::runPlan()
{
    RunRecords records(options_);
    RunPlan plan;
    if (const PlanRefusal refused = planRun(options_, records, plan); refused.refused()) {
        ending_.kind = Ending::Kind::Failed;
        ending_.problem = refused.problem;
        note(refused.problem);
        return;
    }
    {
        const QMutexLocker lock(&mutex_);
        list_ = plan.list;
    }
    // Stored after list_ is filled: a positive total tells the window that list() has something to
    // give.
    total_.store(plan.list.size());
    digitprep::RunContext context;
    if (const QString refusal = context.lockDataFile(options_.settings.dataFile); !refusal.isEmpty()) {
        ending_.kind = Ending::Kind::Failed;
        ending_.problem = refusal;
        note(refusal);
        return;
    }
    const PlannedRunEnd end = runPlanned(plan, options_, *this, records, context,
                                         [this](const QString &problem) { note(problem); });
    ending_.kind = end.stopped ? Ending::Kind::Stopped : Ending::Kind::Finished;
    ending_.paperFinding = end.paperFinding;
    ending_.notes = end.closingLines;
    // The flags are copied out because records, which owns the audit, goes when this function
    // returns. A stopped run leaves auditedFlags empty.
    if (const digitprep::DataSetAudit *audit = records.audit(); audit && !end.stopped)
        for (const digitprep::QualityRecord &record : audit->records())
            ending_.auditedFlags.emplace_back(record.item, record.flags);
}
