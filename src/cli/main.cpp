#include "consolehost.h"
#include "folderlist.h"
#include "missinghints.h"
#include "options.h"
#include "outputcheck.h"

#include "base/error.h"
#include "base/processpolicy.h"
#include "base/programanswer.h"
#include "output/datafile.h"
#include "output/datasetsheet.h"
#include "output/filereplace.h"
#include "output/manifest.h"
#include "output/npyfile.h"
#include "run/batchrun.h"
#include "run/runcontext.h"
#include "run/runlist.h"
#include "run/runworkers.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <new>
#include <optional>
#include <utility>

#include <cerrno>

#include <sys/stat.h>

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

// The files of the run's records, --manifest and --npy, with the option that names each.
QList<PlannedOutput> recordOutputs(const Options &options)
{
    QList<PlannedOutput> outputs;
    if (!options.manifestPath.isEmpty())
        outputs.append({QStringLiteral("--manifest"), options.manifestPath});
    if (!options.npyPrefix.isEmpty()) {
        outputs.append({QStringLiteral("--npy"), digitprep::npyDataPath(options.npyPrefix)});
        outputs.append({QStringLiteral("--npy"), digitprep::npyLabelPath(options.npyPrefix)});
    }
    return outputs;
}

// The tables of a run kept beside the data file: the manifest and the NumPy arrays.
struct RunRecords
{
    const Options &options;
    digitprep::RunManifest manifest;
    digitprep::NpySamples samples;

    // The files an earlier run left, removed with its data file: a run that a signal, a crash or
    // a kill ends before it saves its own must not leave them beside its lines, which they would
    // claim to describe. One that cannot be removed is left to the save, which names the reason.
    void removeEarlier(digitprep::WrittenFiles &written) const
    {
        for (const PlannedOutput &output : recordOutputs(options))
            digitprep::removeWriteTarget(output.path, written);
    }

    void save(digitprep::WrittenFiles &written) const
    {
        if (!options.manifestPath.isEmpty())
            manifest.save(options.manifestPath, written);
        if (!options.npyPrefix.isEmpty())
            samples.save(options.npyPrefix, written);
    }
};

// processList, the records then saved. They are saved also when an error ends the run, for what
// was done up to it (the row of the bitmap that failed included), as the data file keeps its
// lines: a failure to save them then is reported before the run's own error.
void processAndRecord(digitprep::BatchRun &run, const digitprep::RunList &list, ConsoleHost &host,
                      const RunRecords &records, digitprep::RunContext &context)
{
    try {
        processList(run, list, host);
    } catch (...) {
        try {
            records.save(context.written());
        } catch (const digitprep::Error &error) {
            host.reportError(error.message());
        }
        throw;
    }
    records.save(context.written());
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

// The class folder that folder is, if it is one of the run's: the numbered 16 x 16 files would go
// among its inputs, which a class folder never shares. Empty when it is none.
QString classFolderAt(const QString &folder, const Options &options)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty())
        return QString();
    for (const Options::FolderSource &source : options.folders) {
        if (!source.isClassRoot)
            continue;
        for (int digit = 0; digit <= 9; ++digit) {
            const QString classFolder = digitprep::classFolderPath(source.name, digit);
            if (QFileInfo(classFolder).canonicalFilePath() == canonical)
                return classFolder;
        }
    }
    return QString();
}

// The "Begin" button's run over each folder in turn: the data file is deleted once, then every
// folder's digits are appended to it, each folder's 16 x 16 files written beside its bitmaps.
// With more than one job the digits are worked out, and their 16 x 16 files saved, on that many
// threads ahead of the run, which writes the log, the messages and the data file itself, in the
// order of a one-thread run. With --sheet, the picture of the data set is written once every
// folder is done.
int runFolders(const digitprep::RunList &list, const Options &options, digitprep::RunContext &context)
{
    ConsoleHost host(options.showGrids, list.folders());
    host.setQuiet(options.quiet);
    if (options.inkThresholdGiven)
        host.showInkThreshold();
    digitprep::DataSetSheet sheet;
    if (!options.sheetPath.isEmpty())
        host.collectSheet(&sheet);
    RunRecords records{options, {}, {}};
    if (!options.manifestPath.isEmpty())
        host.collectManifest(&records.manifest);
    if (!options.npyPrefix.isEmpty())
        host.collectSamples(&records.samples);
    const digitprep::RunSettings &settings = options.settings;
    // No more workers than bitmaps to work on, nor than the cap; by default as many as the
    // bitmaps keep busy.
    const int jobs = options.jobs > 0
                         ? int(std::min<qint64>({options.jobs, list.size(), digitprep::maximumWorkers()}))
                         : digitprep::defaultWorkers(list);
    try {
        // Before the workers, which save the 16 x 16 files.
        if (!options.picturesFolder.isEmpty())
            makePicturesFolder(options.picturesFolder);
        // Made before the run and so gone after it: once the run has ended, the workers are
        // stopped before the error is reported.
        std::optional<digitprep::RunWorkers> workers;
        if (jobs > 1)
            workers.emplace(list, jobs, settings, context.written());
        if (workers && workers->workers() == 0)
            workers.reset();
        digitprep::BatchRun run(host, context, settings, workers ? &*workers : nullptr);
        run.removeDataFile();
        records.removeEarlier(context.written());
        processAndRecord(run, list, host, records, context);
        // The data file's second copy goes before the flush, so a failed flush cannot leave it.
        run.finish();
        if (!options.sheetPath.isEmpty())
            sheet.save(options.sheetPath, context.written());
        context.finish();
        host.reportPaperWarning(run.paperWarning());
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
    if (settings.keepGoing || host.anySkipped())
        host.reportSummary();
    const QString outputFailure = host.finishOutput();
    if (!outputFailure.isEmpty()) {
        host.reportError(QStringLiteral("cannot write standard output: ") + outputFailure);
        return kFailed;
    }
    if (host.anyFailed())
        return kFailed;
    return host.anyMissing() ? kSomeMissing : kSuccess;
}

int answer(const char *text)
{
    return digitprep::printAnswer("digitprep-batch", text);
}

int badUsage(const QString &problem)
{
    return digitprep::printBadUsage("digitprep-batch", problem);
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

    // The folders in the order given, lists read in their place and class folders listed. A list
    // or class folder that cannot be used ends the program before anything is touched.
    digitprep::RunList list(options.inputSuffixes);
    QStringList directories;
    QStringList folderLists;
    for (const Options::FolderSource &source : std::as_const(options.folders)) {
        if (source.isClassRoot) {
            list.addFolders(std::exchange(directories, {}));
            const qint64 before = list.bitmaps();
            try {
                list.addClassFolders(source.name);
            } catch (const digitprep::Error &error) {
                std::fprintf(stderr, "digitprep-batch: %s\n", qPrintable(error.message()));
                return kFailed;
            }
            // A tree that gives nothing is a mistake in the command; the last data set stays.
            if (list.bitmaps() == before) {
                std::fprintf(stderr, "digitprep-batch: %s\n",
                             qPrintable(emptyClassTreeProblem(source.name, list.classSuffixes())));
                return kFailed;
            }
            continue;
        }
        if (!source.isList) {
            directories.append(source.name);
            continue;
        }
        if (source.name != QLatin1String("-"))
            folderLists.append(source.name);
        FolderList folderList = readFolderList(source.name);
        if (folderList.outcome == FolderList::Outcome::BadLine)
            return badUsage(folderList.problem);
        if (folderList.outcome == FolderList::Outcome::Unreadable) {
            std::fprintf(stderr, "digitprep-batch: %s\n", qPrintable(folderList.problem));
            return kFailed;
        }
        directories += std::move(folderList.folders);
    }
    list.addFolders(directories);
    if (options.noPictures)
        list.setPictures({digitprep::PicturePlacement::Kind::Nowhere, {}});
    else if (!options.picturesFolder.isEmpty())
        list.setPictures({digitprep::PicturePlacement::Kind::Numbered, options.picturesFolder});
    if (const QString classFolder = classFolderAt(options.picturesFolder, options); !classFolder.isEmpty())
        return badUsage(
            QStringLiteral("--pictures-to %1 would put the 16 x 16 files into the class folder %2")
                .arg(options.picturesFolder, classFolder));

    // Outputs that could not be written, or would replace another file of the run, are refused
    // before anything is touched.
    const QString &dataFile = options.settings.dataFile;
    QList<PlannedOutput> outputs;
    if (!options.sheetPath.isEmpty())
        for (const QString &page : digitprep::DataSetSheet::pagePaths(options.sheetPath, list.folders()))
            outputs.append({QStringLiteral("--sheet"), page});
    outputs += recordOutputs(options);
    const QStringList foldersMade = options.picturesFolder.isEmpty() ? QStringList()
                                                                     : QStringList{options.picturesFolder};
    const OutputCheck check =
        checkOutputs({dataFile == digitprep::kDataFileName ? QString() : QStringLiteral("-o"), dataFile},
                     outputs, list, folderLists, foldersMade);
    if (check.outcome == OutputCheck::Outcome::Clash)
        return badUsage(check.problem);
    if (check.outcome == OutputCheck::Outcome::Unwritable) {
        std::fprintf(stderr, "digitprep-batch: %s\n", qPrintable(check.problem));
        return kFailed;
    }

    digitprep::RunContext context;
    if (const QString refusal = context.lockDataFile(dataFile); !refusal.isEmpty()) {
        std::fprintf(stderr, "digitprep-batch: %s\n", qPrintable(refusal));
        return kFailed;
    }
    return runFolders(list, options, context);
}
