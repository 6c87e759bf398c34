// digitprep-batch makes what it wrote durable once the run is over: one syncfs per file system
// written to, after the last file was renamed into place; and whatever fails on the way, it
// leaves no temporary file or second copy of the data file behind.

#include "batchprocess.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

using namespace clitest;

namespace {

dev_t deviceOf(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_dev : dev_t(-1);
}

// count folders f0, f1, ... in images, each holding the ten rectangle digits; empty when one
// could not be written.
QStringList writeDigitFolders(const QTemporaryDir &images, int count)
{
    QStringList folders;
    for (int i = 0; i < count; ++i) {
        const QString folder = images.filePath(QStringLiteral("f%1").arg(i));
        if (!QDir().mkpath(folder) || !writeRectangleDigits(folder, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}))
            return {};
        folders.append(folder);
    }
    return folders;
}

} // namespace

class TestBatchDurability : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void flushesEachFileSystemOnceAtTheEnd_data();
    void flushesEachFileSystemOnceAtTheEnd();
    void failuresLeaveNoStrayFile_data();
    void failuresLeaveNoStrayFile();
    void plantedNamesBesideTheDataFileAreNotFollowed_data();
    void plantedNamesBesideTheDataFileAreNotFollowed();
};

void TestBatchDurability::flushesEachFileSystemOnceAtTheEnd_data()
{
    // Where the images lie ("work": in the working directory's file system; "shm": in /dev/shm);
    // present: the digits there; flushes: the syncfs calls expected.
    QTest::addColumn<QString>("imagesOn");
    QTest::addColumn<QList<int>>("present");
    QTest::addColumn<int>("flushes");
    const QList<int> all{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    QTest::newRow("one file system") << QStringLiteral("work") << all << 1;
    QTest::newRow("data file and pictures on two") << QStringLiteral("shm") << all << 2;
    QTest::newRow("nothing written") << QStringLiteral("work") << QList<int>() << 0;
}

void TestBatchDurability::flushesEachFileSystemOnceAtTheEnd()
{
    QFETCH(QString, imagesOn);
    QFETCH(QList<int>, present);
    QFETCH(int, flushes);
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QSKIP("strace is not installed");
    QTemporaryDir work;
    QVERIFY(work.isValid());
    std::unique_ptr<QTemporaryDir> images =
        imagesOn == QLatin1String("shm")
            ? std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/digitprep-XXXXXX"))
            : std::make_unique<QTemporaryDir>();
    QVERIFY(images->isValid());
    if (imagesOn == QLatin1String("shm") && deviceOf(images->path()) == deviceOf(work.path()))
        QSKIP("/dev/shm is on the working directory's file system");
    for (int digit : present)
        QVERIFY(writeRectangleDigit(images->path(), digit));

    const QString trace = work.filePath(QStringLiteral("trace"));
    QStringList tracing{QStringLiteral("-f"),
                        QStringLiteral("-qq"),
                        QStringLiteral("-e"),
                        QStringLiteral("trace=syncfs,rename,renameat,renameat2,unlink,unlinkat"),
                        QStringLiteral("-o"),
                        trace};
#if defined(__SANITIZE_ADDRESS__)
    // The leak checker cannot run under a tracer and would fail the run.
    tracing += {QStringLiteral("-E"), QStringLiteral("ASAN_OPTIONS=detect_leaks=0")};
#endif
    const BatchResult result = runBatch(work.path(), tracing + QStringList{batchProgram(), images->path()},
                                        QStringLiteral("strace"));
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, present.size() == 10 ? 0 : 3);

    int lastRename = -1;
    int secondCopyRemoved = -1;
    QList<int> syncs;
    const QStringList calls = lines(readAll(trace));
    for (int i = 0; i < calls.size(); ++i) {
        if (calls[i].contains(QLatin1String(" rename")))
            lastRename = i;
        if (calls[i].contains(QLatin1String(" unlink")) && calls[i].contains(QLatin1String("test.data.")))
            secondCopyRemoved = i;
        if (calls[i].contains(QLatin1String(" syncfs("))) {
            syncs.append(i);
            QVERIFY2(calls[i].endsWith(QLatin1String(" = 0")), qPrintable(calls[i]));
        }
    }
    QVERIFY2(syncs.size() == flushes, qPrintable(calls.join(QLatin1Char('\n'))));
    for (int at : syncs)
        QVERIFY2(at > lastRename, "a flush came before the last file was in place");
    // The data file's second copy is gone before the flush, so the flush makes that lasting too
    // and a failed flush cannot leave it.
    if (present.size() > 1) {
        QVERIFY2(secondCopyRemoved >= 0, "the second copy of the data file was not removed");
        for (int at : syncs)
            QVERIFY2(at > secondCopyRemoved, "a flush came before the second copy was removed");
    }
}

void TestBatchDurability::failuresLeaveNoStrayFile_data()
{
    // fault: what the injection library makes fail (see faultinjection.cpp); status and error: the
    // exit status and the start of the one line on standard error.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("names swapped without RENAME_EXCHANGE") << QStringLiteral("no-exchange") << 0 << QString();
    QTest::newRow("the spare name cannot be renamed back")
        << QStringLiteral("no-exchange-spare") << 1
        << QStringLiteral("digitprep-batch: cannot write test.data: Input/output error");
    QTest::newRow("an exception that is no error of the program")
        << QStringLiteral("throw-in-write") << 1
        << QStringLiteral("digitprep-batch: injected failure in a write");
    QTest::newRow("the flush at the end fails")
        << QStringLiteral("flush") << 1 << QStringLiteral("digitprep-batch: cannot flush ");
}

// Every failure is reported with its reason, and the working directory then holds the data file
// alone, whole lines that begin the complete run's file.
void TestBatchDurability::failuresLeaveNoStrayFile()
{
    QFETCH(QString, fault);
    QFETCH(int, status);
    QFETCH(QString, error);
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer's runtime must be the first library loaded");
#endif
    QTemporaryDir images, work, reference;
    QVERIFY(images.isValid() && work.isValid() && reference.isValid());
    const QStringList folders = writeDigitFolders(images, 20);
    QVERIFY(!folders.isEmpty());
    const BatchResult complete = runBatch(reference.path(), folders);
    QCOMPARE(complete.exitCode, 0);
    const QByteArray completeData = readAll(reference.filePath(QStringLiteral("test.data")));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(DIGITPREP_FAULT_INJECTION));
    environment.insert(QStringLiteral("DIGITPREP_FAULT"), fault);
    for (const QString &jobs : {QStringLiteral("-j1"), QStringLiteral("-j4")}) {
        QProcess process;
        process.setWorkingDirectory(work.path());
        process.setProcessEnvironment(environment);
        process.start(batchProgram(), QStringList{jobs, QStringLiteral("--quiet")} + folders);
        QVERIFY(process.waitForFinished(60000));
        QVERIFY2(process.exitStatus() == QProcess::NormalExit, qPrintable(jobs));
        QCOMPARE(process.exitCode(), status);
        const QStringList errors = lines(process.readAllStandardError());
        if (error.isEmpty()) {
            QCOMPARE(errors, QStringList());
        } else {
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.first().startsWith(error), qPrintable(errors.first()));
        }
        QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QStringLiteral("test.data")});
        const QByteArray data = readAll(work.filePath(QStringLiteral("test.data")));
        QVERIFY(!data.isEmpty());
        if (status == 0)
            COMPARE_DATA_LINES(data, completeData);
        else
            COMPARE_DATA_LINES(data, completeData.left(data.size()));
    }
}

void TestBatchDurability::plantedNamesBesideTheDataFileAreNotFollowed_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("names swapped in one rename") << QString();
    QTest::newRow("names swapped without RENAME_EXCHANGE, through a spare name")
        << QStringLiteral("no-exchange");
}

// Links to a file of the user under the names the run's temporary file, second copy and spare name
// would take (the process id is easily guessed) are passed over: the run goes on as without them,
// the file they point at is never written, and they stay as they were.
void TestBatchDurability::plantedNamesBesideTheDataFileAreNotFollowed()
{
    QFETCH(QString, fault);
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer's runtime must be the first library loaded");
#endif
    QTemporaryDir images, work, reference;
    QVERIFY(images.isValid() && work.isValid() && reference.isValid());
    const QStringList folders = writeDigitFolders(images, 3);
    QVERIFY(!folders.isEmpty());
    const BatchResult complete = runBatch(reference.path(), folders);
    QCOMPARE(complete.exitCode, 0);
    const QString victim = images.filePath(QStringLiteral("victim"));
    const QByteArray precious("the user's own file\n");
    QVERIFY(writeAll(victim, precious));

    QProcess process;
    process.setWorkingDirectory(work.path());
    if (!fault.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(DIGITPREP_FAULT_INJECTION));
        environment.insert(QStringLiteral("DIGITPREP_FAULT"), fault);
        process.setProcessEnvironment(environment);
    }
    // Planted by the new process itself, which knows the id the program will have.
    const QByteArray dataFile = QFile::encodeName(work.filePath(QStringLiteral("test.data")));
    const QByteArray target = QFile::encodeName(victim);
    process.setChildProcessModifier([&dataFile, &target] {
        char name[4096];
        // The first names, and the spare names of many more, so the spare name of the first free
        // one is taken too.
        for (int i = 0; i < 40; ++i)
            for (const char *end : {"", "~"}) {
                if (i >= 10 && *end == '\0')
                    continue;
                std::snprintf(name, sizeof name, "%s.%d-%d%s", dataFile.constData(), int(::getpid()), i, end);
                if (::symlink(target.constData(), name) != 0)
                    ::_exit(125);
            }
    });
    process.start(batchProgram(), QStringList{QStringLiteral("--quiet")} + folders);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(process.exitCode(), 0);
    COMPARE_DATA_LINES(readAll(work.filePath(QStringLiteral("test.data"))),
                       readAll(reference.filePath(QStringLiteral("test.data"))));
    QCOMPARE(readAll(victim), precious);
    const QStringList planted =
        QDir(work.path()).entryList({QStringLiteral("test.data.*")}, QDir::Files | QDir::System);
    QCOMPARE(planted.size(), 50);
    for (const QString &name : planted)
        QVERIFY2(QFileInfo(work.filePath(name)).symLinkTarget() == victim, qPrintable(name));
}

QTEST_GUILESS_MAIN(TestBatchDurability)
#include "tst_batchdurability.moc"
