// digitprep-batch makes what it wrote durable once the run is over: one syncfs per file system
// written to, after the last file was renamed into place.

#include "batchprocess.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace clitest;

namespace {

dev_t deviceOf(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_dev : dev_t(-1);
}

} // namespace

class TestBatchDurability : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void flushesEachFileSystemOnceAtTheEnd_data();
    void flushesEachFileSystemOnceAtTheEnd();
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
    std::unique_ptr<QTemporaryDir> images = imagesOn == QLatin1String("shm")
        ? std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/digitprep-XXXXXX"))
        : std::make_unique<QTemporaryDir>();
    QVERIFY(images->isValid());
    if (imagesOn == QLatin1String("shm") && deviceOf(images->path()) == deviceOf(work.path()))
        QSKIP("/dev/shm is on the working directory's file system");
    for (int digit : present)
        QVERIFY(writeRectangleDigit(images->path(), digit));

    const QString trace = work.filePath(QStringLiteral("trace"));
    QStringList tracing{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-e"),
                        QStringLiteral("trace=syncfs,rename,renameat,renameat2"), QStringLiteral("-o"), trace};
#if defined(__SANITIZE_ADDRESS__)
    // The leak checker cannot run under a tracer and would fail the run.
    tracing += {QStringLiteral("-E"), QStringLiteral("ASAN_OPTIONS=detect_leaks=0")};
#endif
    const BatchResult result = runBatch(work.path(), tracing + QStringList{batchProgram(), images->path()},
                                        QStringLiteral("strace"));
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, present.size() == 10 ? 0 : 3);

    int lastRename = -1;
    QList<int> syncs;
    const QStringList calls = lines(readAll(trace));
    for (int i = 0; i < calls.size(); ++i) {
        if (calls[i].contains(QLatin1String(" rename")))
            lastRename = i;
        if (calls[i].contains(QLatin1String(" syncfs("))) {
            syncs.append(i);
            QVERIFY2(calls[i].endsWith(QLatin1String(" = 0")), qPrintable(calls[i]));
        }
    }
    QVERIFY2(syncs.size() == flushes, qPrintable(calls.join(QLatin1Char('\n'))));
    for (int at : syncs)
        QVERIFY2(at > lastRename, "a flush came before the last file was in place");
}

QTEST_GUILESS_MAIN(TestBatchDurability)
#include "tst_batchdurability.moc"
