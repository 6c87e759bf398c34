#include "consolerun.h"
#include "plan/exitstatus.h"
#include "join.h"
#include "plan/options.h"
#include "plan/runplan.h"
#include "plan/runrecords.h"
#include "plan/shardpart.h"

#include "base/error.h"
#include "programs/processpolicy.h"
#include "programs/programanswer.h"
#include "plan/sampledigits.h"
#include "run/runcontext.h"

#include <QCoreApplication>

#include <clocale>

namespace {

int answer(const char *text)
{
    return digitprep::printAnswer("digitprep-batch", text);
}

int badUsage(const QString &problem)
{
    return digitprep::printBadUsage("digitprep-batch", problem);
}

void sayProblem(const QString &problem)
{
    digitprep::printProblem("digitprep-batch", problem);
}

int failed(const QString &problem)
{
    sayProblem(problem);
    return kFailed;
}

// Without a folder given, the run is over the folder beside the program. The application object
// is built only for that, the program's own folder, so a small run costs little more than
// starting the program. Building it also switches the C library to the user's locale, which
// outlives the object; the default locale is restored, so the system's part of a message ("No
// such file or directory") is in English, as the rest of every message is, with or without a
// folder given.
void addDefaultFolder(Options &options, int argc, char *argv[])
{
    if (!options.folders.isEmpty())
        return;
    {
        const QCoreApplication app(argc, argv);
        // The window's name, so that both programs share the user's copy of the sample digits.
        QCoreApplication::setApplicationName(QStringLiteral("digitprep"));
        options.folders.append({digitprep::defaultImageDirectory(), false});
    }
    std::setlocale(LC_ALL, "C");
}

} // namespace

int main(int argc, char *argv[])
{
    digitprep::installProcessPolicy(digitprep::Program::CommandLine);

    Options options = parseOptions(argc, argv);
    switch (options.action) {
    case Options::Action::Version:
        return answer("digitprep-batch " DIGITPREP_VERSION "\n");
    case Options::Action::Help:
        return answer(kUsageText);
    case Options::Action::BadUsage:
        return badUsage(options.problem);
    case Options::Action::Run:
        break;
    }
    if (options.join)
        return runJoin({options.joinParts, options.settings.dataFile, options.manifestPath, options.npyPrefix,
                        options.settings.testDataFile});
    addDefaultFolder(options, argc, argv);

    RunRecords records(options);
    RunPlan plan;
    if (const PlanRefusal refused = planRun(options, records, plan); refused.refused())
        return refused.status == kBadUsage ? badUsage(refused.problem) : failed(refused.problem);

    digitprep::RunContext context;
    if (const QString refusal = context.lockDataFile(options.settings.dataFile); !refusal.isEmpty())
        return failed(refusal);
    try {
        removeEarlierPartRecord(options, context);
    } catch (const digitprep::Error &error) {
        return failed(error.message());
    }
    return finishPart(options, plan.shardFingerprint, runOnConsole(plan, options, records, context), context,
                      sayProblem);
}
