#include "consolerun.h"

#include "consolehost.h"
#include "plan/options.h"
#include "plan/plannedrun.h"
#include "plan/runplan.h"
#include "plan/runrecords.h"

#include "run/runcontext.h"


namespace {

using digitprep::RunContext;

// The run itself, with its files saved and flushed, and what it has to say at its end on the
// console. Throws what ended it.
void runAndSave(const RunPlan &plan, const Options &options, ConsoleHost &console, RunRecords &records,
                RunContext &context)
{
    const PlannedRunEnd end =
        runPlanned(plan, options, console, records, context,
                   [&console](const QString &problem) { console.reportError(problem); });
    console.reportPaperWarning(end.paperWarning);
    for (const QString &line : end.closingLines)
        console.reportNote(line);
}

// runAndSave, whatever ends it reported on the console. Returns whether it went through.
bool runReported(const RunPlan &plan, const Options &options, ConsoleHost &console, RunRecords &records,
                 RunContext &context)
{
    try {
        runAndSave(plan, options, console, records, context);
        return true;
    } catch (...) {
        console.reportError(currentFailure());
    }
    return false;
}

} // namespace

ExitStatus runOnConsole(const RunPlan &plan, const Options &options, RunRecords &records, RunContext &context)
{
    ConsoleHost console(options.showGrids, plan.list.folders());
    console.setQuiet(options.quiet);
    if (options.inkThresholdGiven)
        console.showInkThreshold();
    if (!runReported(plan, options, console, records, context))
        return kFailed;
    if (options.settings.keepGoing || console.anySkipped())
        console.reportSummary();
    console.reportUngrouped();
    const QString outputFailure = console.finishOutput();
    if (!outputFailure.isEmpty()) {
        console.reportError(QStringLiteral("cannot write standard output: ") + outputFailure);
        return kFailed;
    }
    // A bitmap that failed ended the run unless the run went on past it: then, like a missing
    // one, it is a gap in a data set made in full.
    return console.anyMissing() || console.anyFailed() ? kSomeMissing : kSuccess;
}
