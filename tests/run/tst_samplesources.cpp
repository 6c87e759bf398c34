// A run over a list is the same whichever source works its items out: the run's own thread or
// workers ahead of it. Everything the host is told, the data file and the 16 x 16 files match.

#include "base/error.h"
#include "rectangledigits.h"
#include "run/batchrun.h"
#include "run/runworkers.h"
#include "run/samplesource.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <csignal>

using namespace digitprep;

namespace {

// A host that writes down, in order, everything the run tells it.
class TranscriptHost : public RunHost
{
public:
    QStringList events;

    void appendLog(const QString &line) override { events.append(line); }
    void showAndReact() override {}
    void reportMissing(const QString &message) override
    {
        events.append(QStringLiteral("missing: ") + message);
    }
    void reportDataFileKept(const QString &message) override
    {
        events.append(QStringLiteral("kept: ") + message);
    }
    QString imageDirectory() override { return QString(); }
    void digitSaved(int digit, const DigitSample &) override
    {
        events.append(QStringLiteral("saved: %1").arg(digit));
    }
    void bitmapDone(const RunItem &item, const BitmapOutcome &outcome) override
    {
        events.append(QStringLiteral("done: %1 %2 line %3 %4")
                          .arg(item.source)
                          .arg(int(outcome.status))
                          .arg(outcome.line)
                          .arg(outcome.reason));
    }
    void reportUnreadable(const QString &message) override
    {
        events.append(QStringLiteral("unreadable: ") + message);
    }
    void folderStarted(const QString &folder) override { events.append(QStringLiteral("folder: ") + folder); }
    void folderDone() override { events.append(QStringLiteral("folder done")); }
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What one run left: the host's transcript, the error that ended it, the data file and the
// 16 x 16 files by name.
struct RunResult
{
    QStringList events;
    QString error;
    QByteArray data;
    QMap<QString, QByteArray> pictures;
};

// In a working directory of its own: folder "a" with every digit but 4, and 7 cut short; "b" with
// all ten; "c", which is not there; and the class tree "t", whose class 3 holds a bitmap and a
// file passed over, its other classes not there. The paths are relative, so every run's are the
// same.
bool writeFolders(const QString &work)
{
    QDir(work).mkpath(QStringLiteral("a"));
    QDir(work).mkpath(QStringLiteral("b"));
    QDir(work).mkpath(QStringLiteral("t/3"));
    if (!testsupport::writeRectangleDigits(work + QStringLiteral("/a"), {0, 1, 2, 3, 5, 6, 7, 8, 9})
        || !testsupport::writeRectangleDigits(work + QStringLiteral("/b"), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}))
        return false;
    QFile notes(work + QStringLiteral("/t/3/notes.txt"));
    if (!notes.open(QIODevice::WriteOnly)
        || !QFile::copy(work + QStringLiteral("/b/3.bmp"), work + QStringLiteral("/t/3/x.bmp")))
        return false;

    const QString cut = work + QStringLiteral("/a/7.bmp");
    const QByteArray bytes = readAll(cut);
    QFile file(cut);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes.left(60)) == 60;
}

// A run over the folders with jobs workers, or on its own thread for 0.
RunResult runOver(int jobs, bool keepGoing)
{
    RunResult result;
    QTemporaryDir work;
    if (!work.isValid() || !writeFolders(work.path()) || !QDir::setCurrent(work.path()))
        return result;
    RunSettings settings;
    settings.keepGoing = keepGoing;
    RunList list;
    list.addFolders({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    list.addClassFolders(QStringLiteral("t"));
    TranscriptHost host;
    {
        RunContext context;
        std::unique_ptr<SampleSource> source;
        if (jobs == 0)
            source = std::make_unique<InlineSamples>(list, settings.sample);
        else
            source = std::make_unique<RunWorkers>(list, jobs, settings, context.written());
        BatchRun run(host, context, settings);
        try {
            run.removeDataFile();
            run.processList(*source);
            run.finish();
        } catch (const Error &error) {
            result.error = error.message();
        }
    }
    result.events = host.events;
    result.data = readAll(kDataFileName);
    for (const QString &folder : {QStringLiteral("a"), QStringLiteral("b")})
        for (const QString &name : QDir(folder).entryList({QStringLiteral("16x16-*")}, QDir::Files))
            result.pictures.insert(folder + QLatin1Char('/') + name,
                                   readAll(folder + QLatin1Char('/') + name));
    QDir::setCurrent(QDir::tempPath());
    return result;
}

} // namespace

class TestSampleSources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everySourceGivesTheSameRun_data();
    void everySourceGivesTheSameRun();
    void workersHoldTheStopSignals();
};

void TestSampleSources::everySourceGivesTheSameRun_data()
{
    QTest::addColumn<int>("jobs");
    QTest::addColumn<bool>("keepGoing");
    for (const int jobs : {1, 2, 8}) {
        QTest::addRow("%d workers, going on past 7", jobs) << jobs << true;
        QTest::addRow("%d workers, ended by 7", jobs) << jobs << false;
    }
}

// The run's own thread is the reference: a missing bitmap, an unreadable one, a folder that is
// not there, each in its place. A run that an error ends matches it up to the error; only the
// 16 x 16 files of later digits may then have been written by the workers.
void TestSampleSources::everySourceGivesTheSameRun()
{
    QFETCH(int, jobs);
    QFETCH(bool, keepGoing);
    const RunResult alone = runOver(0, keepGoing);
    QVERIFY(alone.events.contains(QStringLiteral("missing: a/4.bmp NOT FOUND!")));
    QVERIFY(alone.events.contains(QStringLiteral("folder: c")) == keepGoing);
    QVERIFY(alone.events.filter(QStringLiteral("done: t/3/notes.txt 3 ")).size() == (keepGoing ? 1 : 0));
    QCOMPARE(alone.error.isEmpty(), keepGoing);

    const RunResult worked = runOver(jobs, keepGoing);
    QCOMPARE(worked.events, alone.events);
    QCOMPARE(worked.error, alone.error);
    QCOMPARE(worked.data, alone.data);
    if (keepGoing) {
        QCOMPARE(worked.pictures, alone.pictures);
        return;
    }
    for (auto picture = alone.pictures.cbegin(); picture != alone.pictures.cend(); ++picture)
        QCOMPARE(worked.pictures.value(picture.key()), picture.value());
}

namespace {

// The threads of this process as the system lists them.
QStringList threadIds()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// The signals a thread of this process holds, as the system shows them.
quint64 heldSignals(const QString &thread)
{
    const QByteArray status = readAll(QStringLiteral("/proc/self/task/%1/status").arg(thread));
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith("SigBlk:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16);
    return 0;
}

} // namespace

// A stop signal must land on the ordering thread, whose handler lets the saves finish, never on
// a worker in the middle of one: every worker holds the stop signals for as long as it lives.
void TestSampleSources::workersHoldTheStopSignals()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QVERIFY(writeFolders(work.path()));
    RunList list;
    list.addFolders({work.filePath(QStringLiteral("a")), work.filePath(QStringLiteral("b"))});
    const QStringList before = threadIds();
    RunContext context;
    RunWorkers workers(list, 3, RunSettings(), context.written());
    QVERIFY(workers.workers() > 0);
    QStringList started;
    for (const QString &thread : threadIds())
        if (!before.contains(thread))
            started.append(thread);
    QCOMPARE(started.size(), workers.workers());
    for (const QString &thread : started)
        for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
            QVERIFY2(heldSignals(thread) & (quint64(1) << (signal - 1)),
                     qPrintable(QStringLiteral("thread %1 takes signal %2").arg(thread).arg(signal)));
}

QTEST_GUILESS_MAIN(TestSampleSources)
#include "tst_samplesources.moc"
