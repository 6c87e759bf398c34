#include "consolehost.h"
#include "options.h"

#include "run/batchrun.h"
#include "base/error.h"
#include "output/durability.h"
#include "output/filereplace.h"

#include <QCoreApplication>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <new>

namespace {

enum ExitStatus { kSuccess = 0, kFailed = 1, kBadUsage = 2, kSomeMissing = 3 };

// The "Begin" button's run over each folder in turn: the data file is deleted once, then every
// folder's digits are appended to it, each folder's 16 x 16 files written beside its bitmaps.
// With --sheet, the picture of the data set is written once every folder is done.
int runFolders(const QStringList &directories, const Options &options)
{
    ConsoleHost host(options.showGrids);
    if (options.inkThresholdGiven)
        host.showInkThreshold();
    digitprep::DataSetSheet sheet;
    if (!options.sheetPath.isEmpty())
        host.collectSheet(&sheet);
    digitprep::BatchRun run(host, {{options.inkThreshold}, options.inputSuffix});
    digitprep::WrittenFilesFlush flush;
    try {
        digitprep::BatchRun::removeDataFile();
        for (const QString &directory : directories) {
            host.setImageDirectory(directory);
            run.processFolder();
        }
        if (!options.sheetPath.isEmpty())
            sheet.save(options.sheetPath);
        flush.finish();
    } catch (const digitprep::Error &error) {
        host.reportError(error.message());
        return kFailed;
    } catch (const std::bad_alloc &) {
        host.reportError(QStringLiteral("out of memory"));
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

} // namespace

int main(int argc, char *argv[])
{
    digitprep::reportWritesPastFileSizeLimit();

    Options options = parseOptions(argc, argv);
    switch (options.action) {
    case Options::Action::Version:
        return answer("digitprep-batch " DIGITPREP_VERSION "\n");
    case Options::Action::Help:
        return answer(kUsageText);
    case Options::Action::BadUsage:
        std::fprintf(stderr, "digitprep-batch: %s\nTry 'digitprep-batch --help' for more information.\n",
                     qPrintable(options.problem));
        return kBadUsage;
    case Options::Action::Run:
        break;
    }

    // A reader of the log that goes away (a pipe into head) would otherwise end the run part-way
    // and leave a data file with only the first digits. The failed writes are reported instead,
    // once the run is over, and the exit status says the run failed.
    std::signal(SIGPIPE, SIG_IGN);

    // The application object is built only for the one thing the run needs it for, the program's
    // own folder, so a small run costs little more than starting the program. Building it also
    // switches the C library to the user's locale, which outlives the object; the default locale
    // is restored, so the system's part of a message ("No such file or directory") is in English,
    // as the rest of every message is, with or without a folder given.
    if (options.directories.isEmpty()) {
        {
            const QCoreApplication app(argc, argv);
            options.directories.append(digitprep::defaultImageDirectory());
        }
        std::setlocale(LC_ALL, "C");
    }
    return runFolders(options.directories, options);
}
