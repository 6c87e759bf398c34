#pragma once

#include <QString>
#include <QStringList>

#include <functional>

struct Options;
struct RunPlan;
class RunRecords;

namespace digitprep {
class RunContext;
class RunHost;
} // namespace digitprep

// What a run that went well leaves to say once its files are in place.
struct PlannedRunEnd
{
    // The warning that the paper may not be white (BatchRun::paperWarning), with the advice on
    // --ink-threshold, and the same finding without it; both empty when the paper looked white.
    QString paperWarning;
    QString paperFinding;
    // The records' closing lines (RunRecords::closingLines).
    QStringList closingLines;
    // Whether the host asked the run to stop (RunHost::stopRequested) before its last item.
    bool stopped = false;
};

// The run of plan on host, as options shape it: the pictures folder made, the data file deleted
// once, every item's line appended by a BatchRun fed by options' workers, the records fed as the
// run goes and saved, the files flushed. When an error ends the run, the records saved with the
// lines are still saved for what was done up to it; a failure to save them then goes to
// reportError before the run's own error is thrown. A run the host stops ends as a stop signal
// ends one: its lines whole, the records saved with the lines written for them, none of those
// that describe a finished set. Throws what ended the run (Error, std::bad_alloc, ...).
PlannedRunEnd runPlanned(const RunPlan &plan, const Options &options, digitprep::RunHost &host,
                         RunRecords &records, digitprep::RunContext &context,
                         const std::function<void(const QString &)> &reportError);

// What ended a run, from inside a catch block: an Error's message, "out of memory", the text of
// any other exception, or "the run ended with an unknown failure".
QString currentFailure();
