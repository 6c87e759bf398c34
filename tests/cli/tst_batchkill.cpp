// digitprep-batch killed at random moments, or right as it writes, never leaves a torn data file;
// a stop signal leaves no second copy of it either.

#include "batchprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <random>

#include <signal.h>
#include <sys/resource.h>

using namespace clitest;

namespace {

constexpr int kLineLength = 1811;
// Kills that must land in the middle of a run, leaving some of its lines but not all, and the
// most runs tried to get them.
constexpr int kPartialWanted = 12;
constexpr int kMaxRuns = 300;
constexpr int kPictureSide = 2000; // so that every digit takes a while to decode and scan

// Why line is not a sample line of the right shape for digit; empty when it is one.
QString lineProblem(const QString &line, int digit)
{
    if (line.size() != kLineLength)
        return QStringLiteral("%1 characters instead of %2").arg(line.size()).arg(kLineLength);
    for (int i = 0; i < 256; ++i) {
        const QStringView field = QStringView(line).mid(7 * i, 7);
        if ((field[0] != QLatin1Char('0') && field[0] != QLatin1Char('1'))
            || field.mid(1) != QLatin1String(".0000 "))
            return QStringLiteral("input field %1 is \"%2\"").arg(i).arg(field);
    }
    if (line.mid(7 * 256) != oneHotLabel(digit))
        return QStringLiteral("label \"%1\" where digit %2's belongs").arg(line.mid(7 * 256)).arg(digit);
    return {};
}

qint64 sizeOf(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}

// Watches the data file and kills the process as soon as it has seen the file change `changes`
// times, so that the kill lands right at a write. Gives up after limitMs.
void killAtChange(QProcess &process, const QString &dataFile, int changes, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 lastSize = sizeOf(dataFile);
    int seen = 0;
    while (seen < changes && clock.elapsed() < limitMs) {
        const qint64 size = sizeOf(dataFile);
        if (size != lastSize) {
            lastSize = size;
            ++seen;
        }
    }
    process.kill();
}

// Empty when the data file is absent or holds whole sample lines for the digits 0, 1, ... 9,
// 0, 1, ... in turn, the same as the first lines of the complete run's file.
QString dataFileProblem(const QString &path, const QByteArray &complete)
{
    if (!QFileInfo::exists(path))
        return {};
    const QByteArray data = readAll(path);
    // The file is only ever written with at least one line, so an empty one is a torn write.
    if (data.isEmpty())
        return QStringLiteral("the file is empty");
    if (data.size() % (kLineLength + 2) != 0)
        return QStringLiteral("%1 bytes is no whole number of lines").arg(data.size());
    const QStringList written = dataLines(data);
    for (int i = 0; i < written.size(); ++i) {
        const QString problem = lineProblem(written[i], i % 10);
        if (!problem.isEmpty())
            return QStringLiteral("line %1: %2").arg(i + 1).arg(problem);
    }
    const QString difference = testsupport::dataLinesDifference(data, complete.left(data.size()));
    if (!difference.isEmpty())
        return QStringLiteral("not the beginning of the complete run's file: ") + difference;
    return {};
}

constexpr int kDataSetFolders = 150;

// kDataSetFolders folders of the small rectangle digits under root; every line of their data
// file has the same length.
QStringList writeDataSet(const QString &root)
{
    QStringList folders;
    for (int i = 0; i < kDataSetFolders; ++i) {
        const QString folder = root + QStringLiteral("/f%1").arg(i);
        QDir().mkpath(folder);
        for (int digit = 0; digit <= 9; ++digit)
            writeRectangleDigit(folder, digit);
        folders.append(folder);
    }
    return folders;
}

} // namespace

class TestBatchKill : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killedRunsLeaveWholeLines_data();
    void killedRunsLeaveWholeLines();
    void stopSignalsLeaveNoSecondCopy_data();
    void stopSignalsLeaveNoSecondCopy();
};

void TestBatchKill::killedRunsLeaveWholeLines_data()
{
    QTest::addColumn<int>("folders");
    QTest::newRow("one folder of large digits") << 1;
    QTest::newRow("many folders of small digits, every core") << kDataSetFolders;
}

void TestBatchKill::killedRunsLeaveWholeLines()
{
    QFETCH(int, folders);
    QTemporaryDir images, reference, work;
    QVERIFY(images.isValid() && reference.isValid() && work.isValid());
    QStringList arguments;
    if (folders == 1) {
        for (int digit = 0; digit <= 9; ++digit) {
            // Nearest-neighbour scaling keeps the sample digit pure black on pure white.
            const QImage large =
                QImage(sampleDigitPath(digit))
                    .scaled(kPictureSide, kPictureSide, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                    .convertToFormat(QImage::Format_RGB888);
            QVERIFY(large.save(digitPath(images.path(), digit), "BMP"));
        }
        arguments = QStringList{images.path()};
    } else {
        arguments = QStringList{QStringLiteral("--quiet")} + writeDataSet(images.path());
    }

    // An undisturbed run gives the file every interrupted one must be a beginning of, and its
    // duration spreads the kill moments over a whole run.
    QElapsedTimer clock;
    clock.start();
    const BatchResult complete = runBatch(reference.path(), arguments);
    const int runMilliseconds = int(std::clamp<qint64>(clock.elapsed(), 20, 3000));
    QVERIFY(complete.finished);
    QCOMPARE(complete.exitCode, 0);
    const QByteArray completeData = readAll(reference.path() + QStringLiteral("/test.data"));
    QCOMPARE(completeData.size(), folders * 10 * (kLineLength + 2));
    QCOMPARE(dataFileProblem(reference.path() + QStringLiteral("/test.data"), completeData), QString());

    const QString dataFile = work.path() + QStringLiteral("/test.data");
    std::mt19937 generator(20241220);
    // The kill moments are drawn from [earliest, latest] ms, and the kills at a change after
    // 1 to mostChanges changes; both close in on the middle of the run when kills land before it
    // started writing or after it was done.
    int earliest = 0;
    int latest = runMilliseconds;
    int mostChanges = 10;
    int partial = 0; // runs that left some lines but not all
    int run = 0;
    for (; run < kMaxRuns && partial < kPartialWanted; ++run) {
        QProcess process;
        process.setWorkingDirectory(work.path());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(batchProgram(), arguments);
        QVERIFY(process.waitForStarted());
        // Every other run is killed at a moment chosen without regard to what it is doing, the
        // rest right after a change of the data file, where a torn write would show.
        const bool atChange = run % 2 == 1;
        const int changes = std::uniform_int_distribution<int>(1, mostChanges)(generator);
        const int moment = std::uniform_int_distribution<int>(earliest, latest)(generator);
        if (atChange) {
            killAtChange(process, dataFile, changes, 2 * runMilliseconds + 100);
        } else if (!process.waitForFinished(moment)) {
            process.kill();
        }
        QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished(60000));
        const QString problem = dataFileProblem(dataFile, completeData);
        QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("after run %1: %2").arg(run).arg(problem)));
        const qint64 size = QFileInfo(dataFile).exists() ? QFileInfo(dataFile).size() : 0;
        const bool tooEarly = size == 0;
        const bool tooLate = size == completeData.size();
        partial += !tooEarly && !tooLate;
        if (atChange && tooLate)
            mostChanges = std::max(1, changes - 1);
        if (!atChange && tooEarly)
            earliest = std::min(moment + 1, latest);
        if (!atChange && tooLate)
            latest = std::max(moment - 1, earliest);
        if (latest - earliest < 2) {
            earliest = 0;
            latest = 2 * runMilliseconds;
        }
        QFile::remove(dataFile);
    }
    QVERIFY2(partial >= kPartialWanted,
             qPrintable(QStringLiteral("only %1 of %2 kills landed in the middle of a run of %3 ms")
                            .arg(partial)
                            .arg(run)
                            .arg(runMilliseconds)));
    qInfo("%d of %d runs were killed in the middle; an undisturbed run took %d ms", partial, run,
          runMilliseconds);

    // Temporary files of killed writes may lie beside test.data; a full run is not disturbed.
    const BatchResult after = runBatch(work.path(), arguments);
    QVERIFY(after.finished);
    QCOMPARE(after.exitCode, 0);
    COMPARE_DATA_LINES(readAll(dataFile), completeData);
}

void TestBatchKill::stopSignalsLeaveNoSecondCopy_data()
{
    // With one thread the signal lands on the thread that saves; with workers mostly elsewhere.
    // With records, their rows go to temporary files as the run goes; those go too.
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("jobs");
    QTest::addColumn<bool>("records");
    QTest::newRow("SIGINT") << SIGINT << QStringLiteral("8") << false;
    QTest::newRow("SIGINT, one thread") << SIGINT << QStringLiteral("1") << false;
    QTest::newRow("SIGTERM") << SIGTERM << QStringLiteral("8") << false;
    QTest::newRow("SIGTERM, one thread") << SIGTERM << QStringLiteral("1") << false;
    QTest::newRow("SIGHUP") << SIGHUP << QStringLiteral("8") << false;
    QTest::newRow("SIGQUIT") << SIGQUIT << QStringLiteral("8") << false;
    QTest::newRow("SIGUSR1") << SIGUSR1 << QStringLiteral("8") << false;
    QTest::newRow("SIGALRM") << SIGALRM << QStringLiteral("8") << false;
    QTest::newRow("SIGINT, manifest, NumPy and sheet files") << SIGINT << QStringLiteral("8") << true;
    QTest::newRow("SIGTERM, one thread, manifest, NumPy and sheet files")
        << SIGTERM << QStringLiteral("1") << true;
}

// The run keeps a second copy of the data file beside it, and its records in temporary files; a
// signal that ends the run takes them away first, and the data file stays whole. The workers' saves of 16 x 16 files under way are
// let finish first, so no temporary file is left among the pictures either; a few runs per
// signal, since a save is under way at only some of the moments a signal lands.
void TestBatchKill::stopSignalsLeaveNoSecondCopy()
{
    QFETCH(int, signal);
    QFETCH(QString, jobs);
    QFETCH(bool, records);
    const QStringList recordOptions = records
                                          ? QStringList{QStringLiteral("--manifest"), QStringLiteral("m.csv"),
                                                        QStringLiteral("--npy"),      QStringLiteral("d"),
                                                        QStringLiteral("--sheet"),    QStringLiteral("s.png")}
                                          : QStringList();
    QTemporaryDir images;
    QVERIFY(images.isValid());
    const QStringList folders = writeDataSet(images.path());
    const QRegularExpression inputOrPicture(QStringLiteral("^(16x16-)?[0-9][.]bmp$"));
    // A run that ends before the signal is sent, or as it is sent, shows nothing and is made
    // again; the signal is sent only to a run still going, never to a process id already reaped.
    constexpr int kStopsWanted = 4;
    int stopped = 0;
    int attempt = 0;
    for (; attempt < 20 && stopped < kStopsWanted; ++attempt) {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString dataFile = work.path() + QStringLiteral("/test.data");
        QProcess process;
        process.setWorkingDirectory(work.path());
        process.setStandardOutputFile(QProcess::nullDevice());
        // Whoever started the suite may ignore or hold this signal (a job started in the
        // background, a harness), and the child would inherit that; the run must meet it as
        // a terminal or a job scheduler sends it. SIGQUIT dumps core by default: none is wanted.
        process.setChildProcessModifier([signal] {
            std::signal(signal, SIG_DFL);
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, signal);
            ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
            const struct rlimit noCore = {0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
        });
        process.start(batchProgram(), QStringList{QStringLiteral("-j"), jobs} + recordOptions + folders);
        QVERIFY(process.waitForStarted());
        const qint64 moment = (3 + 40 * stopped) * (kLineLength + 2);
        while (sizeOf(dataFile) <= moment && !process.waitForFinished(1)) {
        }
        if (process.state() == QProcess::NotRunning)
            continue;
        QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
        QVERIFY(process.waitForFinished(60000));
        if (process.exitStatus() == QProcess::NormalExit) {
            QCOMPARE(process.exitCode(), 0);
            continue;
        }
        QCOMPARE(process.exitCode(), signal);
        ++stopped;

        QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("test.data")});
        const QByteArray data = readAll(dataFile);
        QVERIFY(data.size() > 0 && data.size() % (kLineLength + 2) == 0);
        for (const QString &folder : folders) {
            for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                QVERIFY2(inputOrPicture.match(name).hasMatch(), qPrintable(folder + QLatin1Char('/') + name));
        }
    }
    QVERIFY2(stopped == kStopsWanted,
             qPrintable(QStringLiteral("the signal ended only %1 of %2 runs").arg(stopped).arg(attempt)));
}

QTEST_GUILESS_MAIN(TestBatchKill)
#include "tst_batchkill.moc"
