#include "plan/plannedrun.h"

#include "plan/options.h"
#include "plan/runplan.h"
#include "plan/runrecords.h"

#include "base/error.h"
#include "run/batchrun.h"
#include "run/runcontext.h"
#include "run/runworkers.h"
#include "run/samplesource.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <memory>
#include <new>

#include <cerrno>

#include <sys/stat.h>

namespace {

using digitprep::RunContext;
using digitprep::RunList;

// The run over the items of source, the records kept with the lines then saved. They are saved
// also when an error ends the run, for what was done up to it (the row of the bitmap that failed
// included), as the data file keeps its lines: a failure to save them then is reported before
// the run's own error.
void processAndRecord(digitprep::BatchRun &run, digitprep::SampleSource &source, RunRecords &records,
                      RunContext &context, const std::function<void(const QString &)> &reportError)
{
    try {
        run.processList(source);
    } catch (...) {
        try {
            records.save(RunRecord::Saved::WithTheLines, context.written());
        } catch (const digitprep::Error &error) {
            reportError(error.message());
        }
        throw;
    }
    records.save(RunRecord::Saved::WithTheLines, context.written());
}

// The folder the 16 x 16 files go to, made if it is not there. Throws Error "cannot write DIR:
// REASON".
void makePicturesFolder(const QString &folder)
{
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0 && errno != EEXIST)
        throw digitprep::writeError(folder, digitprep::systemReason(errno));
    if (!QFileInfo(folder).isDir())
        throw digitprep::writeError(folder, QStringLiteral("not a folder"));
}

// No more workers than bitmaps to work on, nor than the cap; by default as many as the bitmaps
// keep busy.
int jobsFor(const Options &options, const RunList &list)
{
    if (options.jobs <= 0)
        return digitprep::defaultWorkers(list);
    return int(std::min<qint64>({options.jobs, list.size(), digitprep::maximumWorkers()}));
}

} // namespace

PlannedRunEnd runPlanned(const RunPlan &plan, const Options &options, digitprep::RunHost &host,
                         RunRecords &records, RunContext &context,
                         const std::function<void(const QString &)> &reportError)
{
    // Before the workers, which save the 16 x 16 files.
    if (!options.picturesFolder.isEmpty())
        makePicturesFolder(options.picturesFolder);
    // Made before the run and so gone after it: once the run has ended, any workers are stopped
    // before the error is reported.
    const std::unique_ptr<digitprep::SampleSource> source =
        digitprep::makeSampleSource(plan.list, jobsFor(options, plan.list), options.settings,
                                    context.written());
    RecordingHost recording(host, records);
    digitprep::BatchRun run(recording, context, options.settings);
    run.removeDataFile();
    records.start(plan.list, context.written());
    processAndRecord(run, *source, records, context, reportError);
    // The data file's second copy goes before the flush, so a failed flush cannot leave it.
    run.finish();
    if (host.stopRequested()) {
        context.finish();
        return {{}, {}, {}, true};
    }
    records.save(RunRecord::Saved::AfterTheRun, context.written());
    context.finish();
    return {run.paperWarning(), run.paperFinding(), records.closingLines(), false};
}

QString currentFailure()
{
    try {
        throw;
    } catch (const digitprep::Error &error) {
        return error.message();
    } catch (const std::bad_alloc &) {
        return QStringLiteral("out of memory");
    } catch (const std::exception &failure) {
        // Not one of the run's own failures; the files it wrote are left as for any other.
        return QString::fromLocal8Bit(failure.what());
    } catch (...) {
        return QStringLiteral("the run ended with an unknown failure");
    }
}
