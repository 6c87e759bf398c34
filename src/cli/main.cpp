#include "consolehost.h"
#include "folderlist.h"
#include "options.h"
#include "outputcheck.h"

#include "base/error.h"
#include "base/processpolicy.h"
#include "output/datafile.h"
#include "output/datasetsheet.h"
#include "output/filereplace.h"
#include "run/batchrun.h"
#include "run/runcontext.h"
#include "run/runlist.h"
#include "run/runworkers.h"

#include <QCoreApplication>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <new>
#include <optional>

namespace {

enum ExitStatus { kSuccess = 0, kFailed = 1, kBadUsage = 2, kSomeMissing = 3 };

// The items of list in turn, each folder's start and end told to the host.
void processList(digitprep::BatchRun &run, const digitprep::RunList &list, ConsoleHost &host)
{
    qint64 folder = -1;
    for (qint64 index = 0; index < list.size() && !host.stopRequested(); ++index) {
        const digitprep::RunItem item = list.at(index);
        if (item.folderIndex != folder) {
            if (folder >= 0)
                host.folderDone();
            folder = item.folderIndex;
            host.setImageDirectory(item.folder);
        }
        run.processItem(item);
    }
    if (folder >= 0)
        host.folderDone();
}

// The "Begin" button's run over each folder in turn: the data file is deleted once, then every
// folder's digits are appended to it, each folder's 16 x 16 files written beside its bitmaps.
// With more than one job the digits are worked out, and their 16 x 16 files saved, on that many
// threads ahead of the run, which writes the log, the messages and the data file itself, in the
// order of a one-thread run. With
// --sheet, the picture of the data set is written once every folder is done.
int runFolders(const QStringList &directories, const Options &options, digitprep::RunContext &context)
{
    const digitprep::RunList list = digitprep::RunList::ofFolders(directories, options.settings.inputSuffix);
    ConsoleHost host(options.showGrids, list.folders());
    host.setQuiet(options.quiet);
    if (options.inkThresholdGiven)
        host.showInkThreshold();
    digitprep::DataSetSheet sheet;
    if (!options.sheetPath.isEmpty())
        host.collectSheet(&sheet);
    const digitprep::RunSettings &settings = options.settings;
    // No more workers than bitmaps to work on, nor than the cap; by default as many as the
    // bitmaps keep busy.
    const int jobs = options.jobs > 0
        ? int(std::min<qint64>({options.jobs, list.size(), digitprep::maximumWorkers()}))
        : digitprep::defaultWorkers(list);
    try {
        // Made before the run and so gone after it: once the run has ended, the workers are
        // stopped before the error is reported.
        std::optional<digitprep::RunWorkers> workers;
        if (jobs > 1)
            workers.emplace(list, jobs, settings, context.written());
        if (workers && workers->workers() == 0)
            workers.reset();
        digitprep::BatchRun run(host, context, settings, workers ? &*workers : nullptr);
        run.removeDataFile();
        processList(run, list, host);
        // The data file's second copy goes before the flush, so a failed flush cannot leave it.
        run.finish();
        if (!options.sheetPath.isEmpty())
            sheet.save(options.sheetPath, context.written());
        context.finish();
    } catch (const digitprep::Error &error) {
        host.reportError(error.message());
        return kFailed;
    } catch (const std::bad_alloc &) {
        host.reportError(QStringLiteral("out of memory"));
        return kFailed;
    } catch (const std::exception &failure) {
        // Not one of the run's own failures; the files it wrote are left as for any other.
        host.reportError(QString::fromLocal8Bit(failure.what()));
        return kFailed;
    } catch (...) {
        host.reportError(QStringLiteral("the run ended with an unknown failure"));
        return kFailed;
    }
    const QString outputFailure = host.finishOutput();
    if (!outputFailure.isEmpty()) {
        host.reportError(QStringLiteral("cannot write standard output: ") + outputFailure);
        return kFailed;
    }
    return host.anyMissing() ? kSomeMissing : kSuccess;
}

// Prints an answer that needs no run (--help, --version); a failure to print it is an error.
int answer(const char *text)
{
    std::fputs(text, stdout);
    const QString failure = flushStandardOutput();
    if (failure.isEmpty())
        return kSuccess;
    std::fprintf(stderr, "digitprep-batch: cannot write standard output: %s\n", qPrintable(failure));
    return kFailed;
}

int badUsage(const QString &problem)
{
    std::fprintf(stderr, "digitprep-batch: %s\nTry 'digitprep-batch --help' for more information.\n",
                 qPrintable(problem));
    return kBadUsage;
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

    // The application object is built only for the one thing the run needs it for, the program's
    // own folder, so a small run costs little more than starting the program. Building it also
    // switches the C library to the user's locale, which outlives the object; the default locale
    // is restored, so the system's part of a message ("No such file or directory") is in English,
    // as the rest of every message is, with or without a folder given.
    if (options.folders.isEmpty()) {
        {
            const QCoreApplication app(argc, argv);
            options.folders.append({digitprep::defaultImageDirectory(), false});
        }
        std::setlocale(LC_ALL, "C");
    }

    // The folders in the order given, lists read in their place. A list that cannot be used
    // ends the program before anything is touched.
    QStringList directories;
    for (const Options::FolderSource &source : std::as_const(options.folders)) {
        if (!source.isList) {
            directories.append(source.name);
            continue;
        }
        FolderList list = readFolderList(source.name);
        if (list.outcome == FolderList::Outcome::BadLine)
            return badUsage(list.problem);
        if (list.outcome == FolderList::Outcome::Unreadable) {
            std::fprintf(stderr, "digitprep-batch: %s\n", qPrintable(list.problem));
            return kFailed;
        }
        directories += std::move(list.folders);
    }

    // Outputs that could not be written, or would replace another file of the run, are refused
    // before anything is touched.
    const digitprep::RunList list = digitprep::RunList::ofFolders(directories, options.settings.inputSuffix);
    QList<PlannedOutput> outputs;
    if (!options.sheetPath.isEmpty())
        for (const QString &page : digitprep::DataSetSheet::pagePaths(options.sheetPath, list.folders()))
            outputs.append({QStringLiteral("--sheet"), page});
    const OutputCheck check = checkOutputs({QString(), digitprep::kDataFileName}, outputs, list);
    if (check.outcome == OutputCheck::Outcome::Clash)
        return badUsage(check.problem);
    if (check.outcome == OutputCheck::Outcome::Unwritable) {
        std::fprintf(stderr, "digitprep-batch: %s\n", qPrintable(check.problem));
        return kFailed;
    }

    digitprep::RunContext context;
    if (const digitprep::RunLock &lock = context.lockFolder(QStringLiteral(".")); !lock.isHeld()) {
        std::fprintf(stderr, "digitprep-batch: %s\n", qPrintable(lock.refusal(digitprep::kDataFileName)));
        return kFailed;
    }
    return runFolders(directories, options, context);
}
