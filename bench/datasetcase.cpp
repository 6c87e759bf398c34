#include "datasetcase.h"

#include "childrun.h"
#include "digitset.h"
#include "stopwatch.h"

#include "run/runworkers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include <unistd.h>

namespace bench {

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
// The timed runs of each contender; the fastest one counts.
constexpr int kRounds = 2;
constexpr int kTracedFolders = 200;
constexpr int kSmallestSide = 100;
constexpr int kLargestSide = 400;
const QString kSuffix = QStringLiteral(".png");
// Debian's Python, which python3-opencv is built for, whatever python3 comes first on the path.
const QString kPython = QStringLiteral("/usr/bin/python3");

// The targets: every core against the floor on as many threads and against the peer, one thread
// against the floor on one, and the peak memory of the run on every core.
constexpr double kAllToFloor = 1.5;
// Ratios of elapsed time, so lower is better: the batch run may take half as long again as the
// floor, but only 35% of the peer's time.
constexpr double kAllToPeer = 0.35;
constexpr double kSingleToFloor = 1.3;
// Decimal megabytes, while the table prints MiB: the limit of 64 MB would show there as 61.0.
constexpr double kPeakBytes = 64e6;

// The flush brings out errors of buffered data while they can still be reported; the destructor
// closes the file without a result.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// A file that cannot be opened gives the same empty array as an empty one, so callers cannot tell
// the two apart.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct DataSet
{
    QString list;       // every folder
    QString tracedList; // the first kTracedFolders
    // Total size of the PNG files, without the two lists.
    std::int64_t bytes = 0;
    double drawSeconds = 0;
};

// count folders f0, f1, ... under root, each of ten digits of one size, sides drawn evenly from
// kSmallestSide to kLargestSide by a fixed sequence, so every benchmark draws the same set.
DataSet drawDataSet(const QString &root, int count)
{
    DataSet set;
    Stopwatch watch;
    QByteArray list;
    QByteArray traced;
    quint32 state = 20261221;
    auto nextSide = [&state] {
        // Unsigned 32-bit arithmetic wraps around, which is part of the sequence: a wider or
        // signed type would draw other sizes.
        state = state * 1664525u + 1013904223u;
        // The lowest bits of such a generator repeat in short cycles, so eight are dropped. The
        // remainder by 301 runs from 0 to 300, giving sides from 100 to 400 inclusive.
        return kSmallestSide + int((state >> 8) % (kLargestSide - kSmallestSide + 1));
    };
    for (int i = 0; i < count; ++i) {
        const QString folder = root + QStringLiteral("/f%1").arg(i);
        if (!QDir().mkpath(folder))
            throw std::runtime_error("cannot create " + folder.toStdString());
        // Width and height are drawn in separate statements to fix their order. As two arguments
        // of one call they could be evaluated either way round, and the set could differ between
        // compilers.
        const int width = nextSide();
        const int height = nextSide();
        for (int digit = 0; digit <= 9; ++digit) {
            const QByteArray png = digitPng(digit, width, height);
            writeFile(folder + QStringLiteral("/%1").arg(digit) + kSuffix, png);
            set.bytes += png.size();
        }
        // One folder a line, in the file system's encoding, each line closed by a newline.
        const QByteArray line = QFile::encodeName(folder) + '\n';
        list += line;
        if (i < kTracedFolders)
            traced += line;
    }
    set.list = root + QStringLiteral("/folders.txt");
    set.tracedList = root + QStringLiteral("/traced.txt");
    writeFile(set.list, list);
    writeFile(set.tracedList, traced);
    // Left dirty, the drawn files would be written back during the first measured runs.
    ::sync();
    // The time includes the sync, so it covers getting the files written out as well as drawing
    // them.
    set.drawSeconds = watch.lap();
    return set;
}

struct Contender
{
    QString name;
    // Used for the printed table only; the number a program really gets is in its arguments, and
    // the two must agree.
    int threads = 1;
    QString program;
    QStringList arguments;           // the folder list follows
    QStringList trailing;            // after the folder list
    QString work;                    // its working directory, where its test.data goes
    // Empty until the first timed round; the final table reads it without a check, so each
    // contender needs at least one.
    std::optional<ChildResult> best; // the fastest round
    std::int64_t peakBytes = 0;      // over all rounds
    // Stays -1 when there is no strace or its summary has no total line.
    double syscallsPerSample = -1;
};

ChildResult runChild(ChildLauncher &launcher, const Contender &contender, const QString &list)
{
    // The error file lies beside the working directory, not in it: for work0 it is
    // work0-stderr.txt. Each run empties it first, so it holds the messages of the latest run
    // alone.
    const QString errors = contender.work
                           + QStringLiteral("/../%1-stderr.txt").arg(QFileInfo(contender.work).fileName());
    const ChildResult result = launcher.run(contender.program,
                                            contender.arguments + QStringList{list} + contender.trailing,
                                            contender.work, errors);
    // A program killed by a signal arrives here as -1 and throws too, so no result of a failed run
    // reaches the table.
    if (result.exitCode != 0)
        throw std::runtime_error(QStringLiteral("%1 ended with status %2: %3")
                                     .arg(contender.name)
                                     .arg(result.exitCode)
                                     .arg(QString::fromLocal8Bit(readFile(errors)).trimmed())
                                     .toStdString());
    return result;
}

// The system calls of contender over the traced folders, per sample; -1 without strace.
double syscallsPerSample(ChildLauncher &launcher, const Contender &contender, const QString &tracedList)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        return -1;
    const QString summary = contender.work + QStringLiteral("/../strace.txt");
    // Works on a copy, so the contender keeps its own command. strace becomes the program, and the
    // real one with its arguments follows strace's options; runChild then adds the list and the
    // trailing words as usual.
    Contender traced = contender;
    traced.program = strace;
    // -f follows threads and child processes, -c counts calls instead of listing them, and -o
    // keeps the summary apart from the program's own error output.
    traced.arguments = QStringList{QStringLiteral("-f"), QStringLiteral("-c"), QStringLiteral("-o"), summary,
                                   contender.program}
                       + contender.arguments;
    runChild(launcher, traced, tracedList);
    // The summary ends with "100.00 SECONDS USECS/CALL CALLS [ERRORS] total".
    const QStringList lines =
        QString::fromLocal8Bit(readFile(summary)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // The calls are the fourth field from the left whether or not the optional errors column
        // is there. With 24,000 calls over 200 folders, 24,000 / 2,000 samples gives 12.
        if (fields.size() >= 5 && fields.last() == QLatin1String("total"))
            return fields[3].toDouble() / (10.0 * kTracedFolders);
    }
    return -1;
}

bool peerAvailable()
{
    // A launcher of its own, whose helper ends when this function returns. Python ends with a
    // non-zero status when an import fails, and its message goes to /dev/null.
    ChildLauncher probe;
    const ChildResult result = probe.run(kPython, {QStringLiteral("-c"), QStringLiteral("import cv2, numpy")},
                                         QDir::tempPath(), QStringLiteral("/dev/null"));
    return result.exitCode == 0;
}

const char *verdict(bool met)
{
    return met ? "met" : "MISSED";
}

} // namespace

void runDataSetCase(ChildLauncher &launcher, const QString &batchProgram, const QString &scratch, int folders)
{
    const QString root = scratch + QStringLiteral("/dataset");
    std::fprintf(stderr, "Data set: drawing %d folders of PNG digits ...\n", folders);
    const DataSet set = drawDataSet(root + QStringLiteral("/images"), folders);
    const int processors = digitprep::availableProcessors();
    const QString floor = QCoreApplication::applicationDirPath() + QStringLiteral("/digitprep-floor");
    const QStringList batchOptions{QStringLiteral("--quiet"), QStringLiteral("--input-suffix"), kSuffix,
                                   QStringLiteral("--folders-from")};

    // Each batch run comes after the floor on as many threads, which leaves 16 x 16 files of other
    // bytes: so every run of the batch program writes all its 16 x 16 files, as on a new data set.
    std::vector<Contender> contenders = {
        {QStringLiteral("floor, every core"),
         processors,
         floor,
         {QString::number(processors)},
         {kSuffix},
         {},
         {},
         0,
         -1},
        {QStringLiteral("digitprep-batch, every core"),
         processors,
         batchProgram,
         batchOptions,
         {},
         {},
         {},
         0,
         -1},
        {QStringLiteral("floor, one thread"), 1, floor, {QStringLiteral("1")}, {kSuffix}, {}, {}, 0, -1},
        {QStringLiteral("digitprep-batch -j 1"),
         1,
         batchProgram,
         QStringList{QStringLiteral("-j1")} + batchOptions,
         {},
         {},
         {},
         0,
         -1},
    };
    const bool withPeer = peerAvailable();
    if (withPeer)
        contenders.push_back({QStringLiteral("peer: Python + OpenCV pool"),
                              processors,
                              kPython,
                              {QStringLiteral(DIGITPREP_BENCH_PEER), QString::number(processors)},
                              {kSuffix},
                              {},
                              {},
                              0,
                              -1});
    else
        std::fprintf(stderr,
                     "  no Python 3 with OpenCV (%s; tools/install-deps.sh bench installs it): "
                     "the peer is left out\n",
                     qPrintable(kPython));
    for (std::size_t i = 0; i < contenders.size(); ++i) {
        contenders[i].work = root + QStringLiteral("/work%1").arg(i);
        QDir().mkpath(contenders[i].work);
    }

    // One untimed run of the floor and of the peer first, so the measured ones find the files in
    // the page cache and the peer's modules loaded.
    for (const Contender &contender : contenders) {
        if (&contender != &contenders.front() && contender.program != kPython)
            continue;
        std::fprintf(stderr, "  warming up: %s\n", qPrintable(contender.name));
        runChild(launcher, contender, set.list);
    }
    for (int round = 0; round < kRounds; ++round) {
        for (Contender &contender : contenders) {
            std::fprintf(stderr, "  round %d of %d: %s\n", round + 1, kRounds, qPrintable(contender.name));
            // Untimed: each run starts with nothing left to write back. The floor leaves its data
            // file (1.8 kB a sample) in the page cache, and the run after it would otherwise pay
            // for its writeback, through the flush at its end and the throttled writes meanwhile.
            ::sync();
            const ChildResult result = runChild(launcher, contender, set.list);
            if (!contender.best || result.seconds < contender.best->seconds)
                contender.best = result;
            contender.peakBytes = std::max(contender.peakBytes, result.peakResidentBytes);
        }
    }
    for (Contender &contender : contenders)
        contender.syscallsPerSample = syscallsPerSample(launcher, contender, set.tracedList);

    const QByteArray data = readFile(contenders[1].work + QStringLiteral("/test.data"));
    const bool singleSame = !data.isEmpty()
                            && readFile(contenders[3].work + QStringLiteral("/test.data")) == data;
    const bool peerSame = withPeer && readFile(contenders[4].work + QStringLiteral("/test.data")) == data;

    const double samples = 10.0 * folders;
    std::printf("\nData set: %d folders, %.0f samples of drawn digits, 8-bit grey PNG, %d to %d pixels a "
                "side, "
                "%.0f MiB; drawn in %.1f s.\nEach program over the folder list, best of %d rounds after an "
                "untimed one of the floor, each after a sync; system calls per sample\nunder strace -f over "
                "the first %d "
                "folders; "
                "peak memory is the largest process's ru_maxrss.\n\n",
                folders, samples, kSmallestSide, kLargestSide, set.bytes / kMiB, set.drawSeconds, kRounds,
                kTracedFolders);
    std::printf("%-30s %7s %8s %10s %9s %9s %9s\n", "run", "threads", "s", "samples/s", "cpu s", "peak MiB",
                "calls/smp");
    for (const Contender &c : contenders)
        std::printf("%-30s %7d %8.2f %10.0f %9.2f %9.1f %9.1f\n", qPrintable(c.name), c.threads,
                    c.best->seconds, samples / c.best->seconds, c.best->cpuSeconds, c.peakBytes / kMiB,
                    c.syscallsPerSample);

    const double floorAll = contenders[0].best->seconds;
    const double all = contenders[1].best->seconds;
    const double floorSingle = contenders[2].best->seconds;
    const double single = contenders[3].best->seconds;
    std::printf("\nEvery core against the floor on as many threads: %.2f (target at most %.2f) %s\n",
                all / floorAll, kAllToFloor, verdict(all / floorAll <= kAllToFloor));
    if (withPeer)
        std::printf("Every core against the peer: %.2f (target at most %.2f) %s; the peer's test.data is "
                    "%s\n",
                    all / contenders[4].best->seconds, kAllToPeer,
                    verdict(all / contenders[4].best->seconds <= kAllToPeer),
                    peerSame ? "byte for byte the same" : "DIFFERENT");
    std::printf("One thread against the floor on one: %.2f (target at most %.2f) %s; -j 1 gives %s "
                "test.data\n",
                single / floorSingle, kSingleToFloor, verdict(single / floorSingle <= kSingleToFloor),
                singleSame ? "the same" : "a DIFFERENT");
    std::printf("Every core against one thread: %.2f; the floor's: %.2f\n", all / single,
                floorAll / floorSingle);
    std::printf("Peak memory on every core: %.1f MB (target at most %.0f MB) %s\n",
                contenders[1].peakBytes / 1e6, kPeakBytes / 1e6,
                verdict(double(contenders[1].peakBytes) <= kPeakBytes));
    QDir(root).removeRecursively();
}

} // namespace bench
