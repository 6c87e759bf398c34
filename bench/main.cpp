// Times the batch program on generated digit sets of three sizes against yardsticks (reading the
// files' bytes, decoding them with Qt's reader, one file replacement), splits an in-process run into its
// stages, and checks the start-up cost, the growth with the pixel count and the peak memory.

#include "baselines.h"
#include "childrun.h"
#include "datasetcase.h"
#include "digitset.h"
#include "rowkernels.h"
#include "stagetimes.h"
#include "stopwatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>
#include <vector>

using namespace bench;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kStartupTarget = 1.5; // whole small run against --version
constexpr double kLinearityTolerance = 0.15;
// A small run gives the data file its name twice: as its first line makes it, and as the lines
// since are swapped in at the end. The 16 x 16 images are saved too on the first round, but
// every later round finds them holding their bytes already and leaves them alone.
constexpr int kCommitsPerRun = 2;

struct SetPlan
{
    int width;
    int height;
    PixelDepth depth;
    int repetitions;

    QString name() const
    {
        return QStringLiteral("%1 x %2 %3")
            .arg(width)
            .arg(height)
            .arg(depth == PixelDepth::Palette8 ? QStringLiteral("8-bit") : QStringLiteral("24-bit"));
    }
};

// The sets in the order they are measured and printed: the first gives the start-up check, the
// second and third (2048 and 6000, both 24-bit) the linearity check.
const std::vector<SetPlan> kSets = {
    {300, 400, PixelDepth::Rgb24, 41},
    {2048, 2048, PixelDepth::Rgb24, 9},
    {6000, 6000, PixelDepth::Rgb24, 5},
    {6000, 6000, PixelDepth::Palette8, 5},
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct SetResult
{
    explicit SetResult(const SetPlan &measured) : plan(measured) {}

    SetPlan plan;
    std::int64_t fileBytes = 0;
    double drawSeconds = 0;
    double read = 0;     // (a) median seconds
    double qtDecode = 0; // (b)
    double batch = 0;    // (c)
    double batchCpu = 0; // CPU time of (c), above its wall time when it runs threads
    std::int64_t batchFaults = 0;
    double version = 0; // --version beside (c), smallest set only
    double versionCpu = 0;
    double commit = 0; // one replacement of a data-file-sized file
    StageTimes stages; // medians per stage
    std::int64_t peakResidentBytes = 0;
    bool sameDataFile = false;

    double memoryLimitBytes() const { return 1.2 * double(fileBytes) + 30 * kMiB; }
};

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed() : QString();
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

ChildResult runBatch(ChildLauncher &launcher, const QString &program, const QStringList &arguments,
                     const QString &root)
{
    const QString errorFile = root + QStringLiteral("/batch-stderr.txt");
    const ChildResult result = launcher.run(program, arguments, root + QStringLiteral("/batch"), errorFile);
    if (result.exitCode != 0)
        throw std::runtime_error(QStringLiteral("%1 %2 ended with status %3: %4")
                                     .arg(program, arguments.join(QLatin1Char(' ')))
                                     .arg(result.exitCode)
                                     .arg(readText(errorFile))
                                     .toStdString());
    return result;
}

SetResult measureSet(const SetPlan &plan, ChildLauncher &launcher, const QString &batchProgram,
                     const QString &root)
{
    const QString images = root + QStringLiteral("/images");
    for (const QString &folder :
         {images, root + QStringLiteral("/batch"), root + QStringLiteral("/inprocess")})
        if (!QDir().mkpath(folder))
            throw std::runtime_error("cannot create " + folder.toStdString());

    SetResult result(plan);
    Stopwatch drawing;
    result.fileBytes = writeDigitSet(images, plan.width, plan.height, plan.depth);
    result.drawSeconds = drawing.lap();
    // The drawn files go to disk now: left dirty, they would be written back during the first
    // measured runs, slowing their data file and 16 x 16 saves.
    ::sync();

    const bool withVersion = &plan == &kSets.front();
    const QStringList runArguments{images};
    const QStringList versionArguments{QStringLiteral("--version")};

    // One untimed round first, so every measured round finds the files in the page cache and the
    // libraries mapped.
    readDigitFiles(images);
    decodeDigitFilesWithQt(images);
    runBatch(launcher, batchProgram, runArguments, root);
    timeStages(images, root + QStringLiteral("/inprocess"));

    std::vector<double> read, qtDecode, batch, batchCpu, batchFaults, version, versionCpu, commit;
    std::vector<StageTimes> stages;
    for (int round = 0; round < plan.repetitions; ++round) {
        Stopwatch watch;
        readDigitFiles(images);
        read.push_back(watch.lap());
        decodeDigitFilesWithQt(images);
        qtDecode.push_back(watch.lap());
        const ChildResult child = runBatch(launcher, batchProgram, runArguments, root);
        batch.push_back(child.seconds);
        batchCpu.push_back(child.cpuSeconds);
        batchFaults.push_back(double(child.minorFaults));
        result.peakResidentBytes = std::max(result.peakResidentBytes, child.peakResidentBytes);
        if (withVersion) {
            const ChildResult start = runBatch(launcher, batchProgram, versionArguments, root);
            version.push_back(start.seconds);
            versionCpu.push_back(start.cpuSeconds);
        }
    }
    // The in-process rounds write to the same disk as the batch runs; interleaved with them, the
    // writes they leave in flight would be waited for by the next batch run.
    for (int round = 0; round < plan.repetitions; ++round) {
        stages.push_back(timeStages(images, root + QStringLiteral("/inprocess")));
        for (int save = 0; save < kCommitsPerRun; ++save)
            commit.push_back(timeFileReplace(root + QStringLiteral("/commit.data")));
    }

    result.read = median(read);
    result.qtDecode = median(qtDecode);
    result.batch = median(batch);
    result.batchCpu = median(batchCpu);
    result.batchFaults = std::int64_t(median(batchFaults));
    result.version = withVersion ? median(version) : 0;
    result.versionCpu = withVersion ? median(versionCpu) : 0;
    result.commit = median(commit);
    auto stageMedian = [&](double StageTimes::*stage) {
        std::vector<double> values;
        for (const StageTimes &times : stages)
            values.push_back(times.*stage);
        return median(values);
    };
    result.stages.sample = stageMedian(&StageTimes::sample);
    result.stages.files = stageMedian(&StageTimes::files);

    const QByteArray batchData = readBytes(root + QStringLiteral("/batch/test.data"));
    result.sameDataFile = !batchData.isEmpty()
                          && batchData == readBytes(root + QStringLiteral("/inprocess/test.data"));
    return result;
}

double ms(double seconds)
{
    return seconds * 1000.0;
}

const char *verdict(bool met)
{
    return met ? "met" : "MISSED";
}

void printResults(const std::vector<SetResult> &results)
{
    std::printf("\nWhole runs, medians over the rounds; a = read the ten files' bytes, b = decode them with "
                "Qt's reader,\nc = the digitprep-batch process on the folder, with its CPU time and minor "
                "page faults.\n"
                "Peak memory is the process's ru_maxrss; limit = 1.2 x file + 30 MiB.\n\n");
    std::printf("%-19s %6s %9s %7s %10s %10s %10s %10s %8s %7s %7s %9s %9s %s\n", "set", "rounds", "file MiB",
                "draw s", "a read ms", "b Qt ms", "c ms", "c cpu ms", "c faults", "c/a", "c/b", "peak MiB",
                "limit MiB", "memory");
    for (const SetResult &r : results)
        std::printf("%-19s %6d %9.1f %7.2f %10.1f %10.1f %10.1f %10.1f %8lld %7.1f %7.2f %9.1f %9.1f %s\n",
                    qPrintable(r.plan.name()), r.plan.repetitions, r.fileBytes / kMiB, r.drawSeconds,
                    ms(r.read), ms(r.qtDecode), ms(r.batch), ms(r.batchCpu),
                    static_cast<long long>(r.batchFaults), r.batch / r.read, r.batch / r.qtDecode,
                    r.peakResidentBytes / kMiB, r.memoryLimitBytes() / kMiB,
                    verdict(double(r.peakResidentBytes) <= r.memoryLimitBytes()));

    std::printf(
        "\nThe batch run itself (BatchRun) in this process, one thread, medians in ms (share of the "
        "in-process total),\ntimed through what the run tells its host. A digit's sample is the decode, "
        "with the ink bounds found\nwhile each row is decoded, then crop, binarisation and stretch; its "
        "files are the data file's line\n(appended, then swapped in) and the 16 x 16 file (replaced "
        "only when its bytes change). \"commit\" is one\nreplacement (write beside, rename over) of a "
        "data-file-sized text alone.\n\n");
    std::printf("%-19s %15s %15s %9s %9s %9s %s\n", "set", "sample", "files", "total", "c-total", "commit",
                "same test.data");
    for (const SetResult &r : results) {
        const StageTimes &s = r.stages;
        const double total = s.total();
        auto cell = [&](double seconds) {
            return QStringLiteral("%1 (%2%)")
                .arg(ms(seconds), 0, 'f', 1)
                .arg(100.0 * seconds / total, 4, 'f', 1);
        };
        std::printf("%-19s %15s %15s %9.1f %9.1f %9.2f %s\n", qPrintable(r.plan.name()),
                    qPrintable(cell(s.sample)), qPrintable(cell(s.files)), ms(total), ms(r.batch - total),
                    ms(r.commit), r.sameDataFile ? "yes" : "NO");
    }

    const SetResult &small = results[0];
    const SetResult &medium = results[1];
    const SetResult &large = results[2];
    const double startup = small.batch / small.version;
    std::printf("\nStart-up: %s run %.1f ms against --version %.1f ms: ratio %.2f (target at most %.1f) %s\n",
                qPrintable(small.plan.name()), ms(small.batch), ms(small.version), startup, kStartupTarget,
                verdict(startup <= kStartupTarget));
    const double commits = kCommitsPerRun * small.commit;
    std::printf("  of which disk commits: %d saves of %.2f ms each (write beside, rename over) = %.1f ms;\n"
                "  without them the ratio would be about %.2f\n",
                kCommitsPerRun, ms(small.commit), ms(commits), (small.batch - commits) / small.version);
    std::printf("  CPU time alone: run %.1f ms against --version %.1f ms: ratio %.2f; the run spends %.1f "
                "ms\n"
                "  off the CPU, mostly waiting for the disk, against %.1f ms for --version\n",
                ms(small.batchCpu), ms(small.versionCpu), small.batchCpu / small.versionCpu,
                ms(small.batch - small.batchCpu), ms(small.version - small.versionCpu));
    auto pixels = [](const SetResult &r) { return double(r.plan.width) * r.plan.height; };
    const double pixelRatio = pixels(large) / pixels(medium);
    auto linearity = [&](const char *what, double big, double mid, double expected, bool judged = true) {
        const double ratio = big / mid;
        const double deviation = ratio / expected - 1.0;
        std::printf("  %-28s %6.2f against the pixel ratio %.2f: %+6.1f %%", what, ratio, expected,
                    100.0 * deviation);
        if (judged)
            std::printf(" (target within %.0f %%) %s", 100.0 * kLinearityTolerance,
                        verdict(std::abs(deviation) <= kLinearityTolerance));
        std::printf("\n");
    };
    std::printf("Linearity, %s against %s:\n", qPrintable(large.plan.name()), qPrintable(medium.plan.name()));
    linearity("c (batch process)", large.batch, medium.batch, pixelRatio);
    linearity("c CPU time", large.batchCpu, medium.batchCpu, pixelRatio);
    linearity("in-process total", large.stages.total(), medium.stages.total(), pixelRatio);
    // For comparison: how the yardstick a grows, and how c and a grow from the smallest set on,
    // which takes out what every run costs whatever its size (start-up, a data-file save per
    // digit); the pixel ratio is then that of the pixels added.
    std::printf("For comparison, the yardstick, and the growth from the %s set on:\n",
                qPrintable(small.plan.name()));
    linearity("a (reading the bytes)", large.read, medium.read, pixelRatio, false);
    const double addedPixelRatio = (pixels(large) - pixels(small)) / (pixels(medium) - pixels(small));
    linearity("c, added cost", large.batch - small.batch, medium.batch - small.batch, addedPixelRatio, false);
    linearity("a, added cost", large.read - small.read, medium.read - small.read, addedPixelRatio, false);
}

// The folders of the data-set case: DIGITPREP_BENCH_FOLDERS, else 20,000.
int dataSetFolders()
{
    const int count = qEnvironmentVariableIntValue("DIGITPREP_BENCH_FOLDERS");
    return count > 0 ? count : 20000;
}

// Measures every set and prints the tables; throws std::runtime_error or digitprep::Error.
void runBenchmark(ChildLauncher &launcher, const QString &batchProgram)
{
    if (!QFile::exists(batchProgram))
        throw std::runtime_error(batchProgram.toStdString()
                                 + " not found (build the target digitprep-batch)");
    // Qt gives an empty temporary path when TMPDIR names nothing, which would put the sets in /.
    const QString temporary = QDir::tempPath();
    if (temporary.isEmpty() || !QFileInfo(temporary).isDir())
        throw std::runtime_error("no folder for the digit sets: TMPDIR ("
                                 + qEnvironmentVariable("TMPDIR").toStdString() + ") is not a folder");
    QTemporaryDir scratch(temporary + QStringLiteral("/digitprep-bench-XXXXXX"));
    const bool onlyDataSets = qEnvironmentVariableIsSet("DIGITPREP_BENCH_ONLY_DATASETS");
    if (!scratch.isValid())
        throw std::runtime_error("cannot create a temporary folder: " + scratch.errorString().toStdString());
    std::fprintf(stderr, "Digit sets go to %s\n", qPrintable(scratch.path()));

    if (onlyDataSets) {
        runDataSetCase(launcher, batchProgram, scratch.path(), dataSetFolders());
        return;
    }
    std::vector<SetResult> results;
    for (const SetPlan &plan : kSets) {
        std::fprintf(stderr, "Measuring %s, %d rounds ...\n", qPrintable(plan.name()), plan.repetitions);
        const QString root =
            scratch.filePath(QString(plan.name()).replace(QLatin1Char(' '), QLatin1Char('_')));
        results.push_back(measureSet(plan, launcher, batchProgram, root));
        // Each set is dropped once measured, so the next one has the page cache to itself.
        QDir(root).removeRecursively();
    }
    printResults(results);
    printRowKernelTimes();
    std::fflush(stdout);

    runDataSetCase(launcher, batchProgram, scratch.path(), dataSetFolders());
}

} // namespace

int main(int argc, char **argv)
{
    try {
        // First, while this process is still small; see ChildLauncher.
        ChildLauncher launcher;
        QCoreApplication app(argc, argv);
        const QStringList arguments = app.arguments();
        if (arguments.size() > 2 || arguments.contains(QStringLiteral("--help"))) {
            std::printf("Usage: digitprep-bench [DIGITPREP_BATCH]\n"
                        "Draws digit sets in a temporary folder and times DIGITPREP_BATCH on them\n"
                        "(default: digitprep-batch beside this program). Takes a few minutes.\n");
            return arguments.contains(QStringLiteral("--help")) ? 0 : 2;
        }
        runBenchmark(launcher, arguments.size() == 2 ? QDir(arguments[1]).absolutePath()
                                                     : QCoreApplication::applicationDirPath()
                                                           + QStringLiteral("/digitprep-batch"));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "digitprep-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
