#include "datasetcase.h"

#include "childrun.h"
#include "digitset.h"
#include "stopwatch.h"

#include "output/filereplace.h"
#include "output/writtenfiles.h"
#include "run/runlist.h"
#include "run/runworkers.h"
#include "sample/digitsample.h"
#include "sample/gridbmp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

namespace {

constexpr int kSide = 40;      // small digits: 40 x 50 pixels, 24-bit
constexpr int kHeight = 50;
constexpr double kMiB = 1024.0 * 1024.0;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// The folders f0 .. f(count-1) under root, each holding the same ten digits, and a list of them.
QStringList drawFolders(const QString &root, int count, const QString &listPath)
{
    const QString model = root + QStringLiteral("/model");
    QDir().mkpath(model);
    writeDigitSet(model, kSide, kHeight, PixelDepth::Rgb24);
    QByteArray digits[10];
    for (int digit = 0; digit <= 9; ++digit)
        digits[digit] = readFile(digitprep::digitSourcePath(model, digit));
    QStringList folders;
    QByteArray list;
    for (int i = 0; i < count; ++i) {
        const QString folder = root + QStringLiteral("/f%1").arg(i);
        if (!QDir().mkpath(folder))
            throw std::runtime_error("cannot create " + folder.toStdString());
        for (int digit = 0; digit <= 9; ++digit)
            writeFile(digitprep::digitSourcePath(folder, digit), digits[digit]);
        folders.append(folder);
        list += QFile::encodeName(folder) + '\n';
    }
    writeFile(listPath, list);
    ::sync();
    return folders;
}

std::int64_t ownWriteBytes()
{
    std::int64_t written = 0;
    std::int64_t cancelled = 0;
    readIoCounts("/proc/self/io", written, cancelled);
    return written;
}

// The floor: every input read whole, every 16 x 16 file's bytes (as the run makes them) given
// to the run's own save, which leaves a file that holds them already alone.
double runFloor(const QStringList &folders, const QByteArray (&grids)[10])
{
    std::vector<char> buffer(1 << 16);
    digitprep::WrittenFiles written;
    Stopwatch watch;
    for (const QString &folder : folders) {
        for (int digit = 0; digit <= 9; ++digit) {
            const QString path = digitprep::digitSourcePath(folder, digit);
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                throw std::runtime_error("cannot read " + path.toStdString());
            while (::read(fd, buffer.data(), buffer.size()) > 0) {
            }
            ::close(fd);
            digitprep::replaceFileUnlessSame(digitprep::digitPicturePath(folder, digit), grids[digit], written);
        }
    }
    return watch.lap();
}

struct Sizes
{
    std::int64_t apparent = 0;
    std::int64_t allocated = 0;
};

void addSize(Sizes &sizes, const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) == 0) {
        sizes.apparent += status.st_size;
        sizes.allocated += std::int64_t(status.st_blocks) * 512;
    }
}

// What a run leaves: the data file and every 16 x 16 file.
Sizes leftBehind(const QString &work, const QStringList &folders)
{
    Sizes sizes;
    addSize(sizes, work + QStringLiteral("/test.data"));
    for (const QString &folder : folders)
        for (int digit = 0; digit <= 9; ++digit)
            addSize(sizes, digitprep::digitPicturePath(folder, digit));
    return sizes;
}

struct CaseResult
{
    int folders = 0;
    double floor = 0;
    double single = 0;
    double all = 0;
    std::int64_t floorWritten = 0;
    std::int64_t singleWritten = 0;   // measured rounds: the 16 x 16 files are there already
    std::int64_t allWritten = 0;
    std::int64_t firstWritten = 0;    // the first run over the fresh set writes them too
    std::int64_t singleCancelled = 0; // of singleWritten, what never reached the disk
    std::int64_t singlePeak = 0;
    std::int64_t allPeak = 0;
    Sizes left;
    std::int64_t dataBytes = 0;
};

ChildResult runChild(ChildLauncher &launcher, const QString &program, const QStringList &arguments,
                     const QString &work)
{
    const QString errors = work + QStringLiteral("/../stderr.txt");
    const ChildResult result = launcher.run(program, arguments, work, errors);
    if (result.exitCode != 0)
        throw std::runtime_error(QStringLiteral("%1 %2 ended with status %3")
                                     .arg(program, arguments.join(QLatin1Char(' ')))
                                     .arg(result.exitCode)
                                     .toStdString());
    return result;
}

CaseResult measureCase(ChildLauncher &launcher, const QString &program, const QString &root, int count)
{
    CaseResult result;
    result.folders = count;
    const QString listPath = root + QStringLiteral("/folders.txt");
    const QString work = root + QStringLiteral("/work");
    QDir().mkpath(work);
    std::fprintf(stderr, "  drawing %d folders ...\n", count);
    const QStringList folders = drawFolders(root, count, listPath);

    QByteArray grids[10];
    digitprep::DigitSampler sampler;
    for (int digit = 0; digit <= 9; ++digit)
        grids[digit] = digitprep::gridBmp(
            sampler.sampleFile(digitprep::digitSourcePath(root + QStringLiteral("/model"), digit)).grid);

    const QStringList single{QStringLiteral("-j"), QStringLiteral("1"), QStringLiteral("--folders-from"), listPath};
    const QStringList all{QStringLiteral("--folders-from"), listPath};
    // The first run finds no 16 x 16 files and writes them all; every later round finds them in
    // place, as a run over an unchanged data set does.
    const ChildResult first = runChild(launcher, program, single, work);
    result.firstWritten = first.writeBytes;
    result.left = leftBehind(work, folders);
    result.dataBytes = QFileInfo(work + QStringLiteral("/test.data")).size();

    const int rounds = count >= 10000 ? 3 : 5;
    std::vector<double> floors, singles, alls, floorBytes, singleBytes, singleCancelled, allBytes;
    for (int round = 0; round < rounds; ++round) {
        std::fprintf(stderr, "  round %d of %d\n", round + 1, rounds);
        const std::int64_t before = ownWriteBytes();
        floors.push_back(runFloor(folders, grids));
        floorBytes.push_back(double(ownWriteBytes() - before));
        const ChildResult one = runChild(launcher, program, single, work);
        singles.push_back(one.seconds);
        singleBytes.push_back(double(one.writeBytes));
        singleCancelled.push_back(double(one.cancelledBytes));
        result.singlePeak = std::max(result.singlePeak, one.peakResidentBytes);
        const ChildResult every = runChild(launcher, program, all, work);
        alls.push_back(every.seconds);
        allBytes.push_back(double(every.writeBytes));
        result.allPeak = std::max(result.allPeak, every.peakResidentBytes);
    }
    result.floor = median(floors);
    result.single = median(singles);
    result.all = median(alls);
    result.floorWritten = std::int64_t(median(floorBytes));
    result.singleWritten = std::int64_t(median(singleBytes));
    result.allWritten = std::int64_t(median(allBytes));
    result.singleCancelled = std::int64_t(median(singleCancelled));
    return result;
}

const char *verdict(bool met)
{
    return met ? "met" : "MISSED";
}

} // namespace

void runDataSetCase(ChildLauncher &launcher, const QString &batchProgram, const QString &scratch,
                    const std::vector<int> &folderCounts)
{
    std::vector<CaseResult> results;
    for (int count : folderCounts) {
        std::fprintf(stderr, "Data set of %d folders of %d x %d digits ...\n", count, kSide, kHeight);
        const QString root = scratch + QStringLiteral("/dataset-%1").arg(count);
        results.push_back(measureCase(launcher, batchProgram, root, count));
        QDir(root).removeRecursively();
    }

    std::printf("\nData sets: folders of ten %d x %d 24-bit digits, run over a folder list; medians over "
                "the rounds.\na = the floor (read each input, save each 16 x 16 file's bytes through the "
                "run's replacement, one thread),\nc1 = digitprep-batch -j 1, cN = digitprep-batch on every "
                "core (%d here).\n\n",
                kSide, kHeight, digitprep::availableProcessors());
    std::printf("%8s %8s %8s %8s %8s %10s %10s %10s %6s %6s\n", "folders", "samples", "a s", "c1 s", "cN s",
                "a smp/s", "c1 smp/s", "cN smp/s", "c1/a", "c1/cN");
    for (const CaseResult &r : results) {
        const double samples = 10.0 * r.folders;
        std::printf("%8d %8.0f %8.2f %8.2f %8.2f %10.0f %10.0f %10.0f %6.2f %6.2f\n", r.folders, samples, r.floor,
                    r.single, r.all, samples / r.floor, samples / r.single, samples / r.all, r.single / r.floor,
                    r.single / r.all);
    }
    std::printf("\nBytes sent towards the disk (write_bytes of /proc/PID/io: every page made dirty, counted "
                "once per\nwrite-back) against what the run leaves (test.data and the 16 x 16 files, apparent "
                "size / blocks\ntaken); \"first\" is the first run over the fresh set, which writes every 16 x 16 "
                "file, the other\nrounds find them in place; \"c1 void\" is what of c1's bytes was removed before "
                "it reached the disk\n(cancelled_write_bytes); peak memory is the process's ru_maxrss.\n\n");
    std::printf("%8s %9s %9s %10s %7s %8s %8s %8s %9s %8s %8s %8s %8s\n", "folders", "data MiB", "left MiB",
                "blocks MiB", "a MiB", "c1 MiB", "c1 void", "cN MiB", "first MiB", "c1/left", "1st/blk", "c1 peak",
                "cN peak");
    for (const CaseResult &r : results)
        std::printf("%8d %9.1f %9.1f %10.1f %7.1f %8.1f %8.1f %8.1f %9.1f %8.2f %8.2f %8.1f %8.1f\n", r.folders,
                    r.dataBytes / kMiB, r.left.apparent / kMiB, r.left.allocated / kMiB, r.floorWritten / kMiB,
                    r.singleWritten / kMiB, r.singleCancelled / kMiB, r.allWritten / kMiB, r.firstWritten / kMiB,
                    double(r.singleWritten) / double(r.left.apparent),
                    double(r.firstWritten) / double(r.left.allocated), r.singlePeak / kMiB, r.allPeak / kMiB);

    if (results.size() < 2)
        return;
    const CaseResult &small = results.front();
    const CaseResult &large = results.back();
    const double scale = double(large.folders) / small.folders;
    const double limit = 1.1 * scale;
    std::printf("\n%d folders against %d: c1 %.2f, cN %.2f times (target at most %.1f) %s %s\n", large.folders,
                small.folders, large.single / small.single, large.all / small.all, limit,
                verdict(large.single / small.single <= limit), verdict(large.all / small.all <= limit));
    for (const CaseResult &r : results) {
        std::printf("%d folders: c1/a %.2f (target at most 1.3) %s; cN/c1 %.2f (target at most 0.25) %s; "
                    "written by c1 %.2f x, first run %.2f x the blocks left (target at most 2) %s\n",
                    r.folders, r.single / r.floor, verdict(r.single / r.floor <= 1.3), r.all / r.single,
                    verdict(r.all / r.single <= 0.25), double(r.singleWritten) / double(r.left.apparent),
                    double(r.firstWritten) / double(r.left.allocated),
                    verdict(double(r.singleWritten) <= 2.0 * double(r.left.apparent)
                            && double(r.firstWritten) <= 2.0 * double(r.left.allocated)));
    }
    std::printf("Peak memory: %.1f MiB at %d folders against %.1f MiB at %d (c1), %.1f against %.1f (cN); "
                "target at most +5 MB: %s %s\n",
                large.singlePeak / kMiB, large.folders, small.singlePeak / kMiB, small.folders, large.allPeak / kMiB,
                small.allPeak / kMiB, verdict(large.singlePeak <= small.singlePeak + 5000000),
                verdict(large.allPeak <= small.allPeak + 5000000));
}

} // namespace bench
