// tools/shard-run.sh spreads a folder list over hosts with GNU parallel; run here through
// parallel's login for this machine (":"), its joined data file is the one-machine test.data.

#include "batchprocess.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace clitest;

class TestShards : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void joinedShardsAreTheWholeRun_data();
    void joinedShardsAreTheWholeRun();
};

void TestShards::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("parallel")).isEmpty())
        QSKIP("GNU parallel is not installed (tools/install-deps.sh test installs it)");
}

void TestShards::joinedShardsAreTheWholeRun_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("missingFolder"); // a folder whose 4.bmp is missing, or -1
    QTest::addColumn<int>("exitCode");

    QTest::newRow("two logins, five parts") << QStringList{QStringLiteral("-S"), QStringLiteral("2/:"),
                                                           QStringLiteral("-S"), QStringLiteral("3/:"),
                                                           QStringLiteral("-n"), QStringLiteral("5")}
                                            << -1 << 0;
    QTest::newRow("more parts than folders") << QStringList{QStringLiteral("-n"), QStringLiteral("40")} << -1 << 0;
    QTest::newRow("a missing bitmap") << QStringList{QStringLiteral("-n"), QStringLiteral("3")} << 11 << 3;
}

void TestShards::joinedShardsAreTheWholeRun()
{
    QFETCH(QStringList, options);
    QFETCH(int, missingFolder);
    QFETCH(int, exitCode);
    QTemporaryDir images, whole, shards;
    QVERIFY(images.isValid() && whole.isValid() && shards.isValid());
    QByteArray list;
    for (int i = 0; i < 23; ++i) {
        const QString folder = images.filePath(QStringLiteral("f%1").arg(i));
        QVERIFY(QDir().mkpath(folder));
        for (int digit = 0; digit <= 9; ++digit)
            if (i != missingFolder || digit != 4)
                QVERIFY(writeRectangleDigit(folder, digit));
        list += QFile::encodeName(folder) + '\n';
    }
    const QString listFile = shards.filePath(QStringLiteral("folders.txt"));
    QVERIFY(writeAll(listFile, list));

    const BatchResult one = runBatch(whole.path(), {QStringLiteral("--quiet"), QStringLiteral("--folders-from"), listFile});
    QCOMPARE(one.exitCode, exitCode);
    const QString joined = shards.filePath(QStringLiteral("joined.data"));
    const BatchResult spread =
        runBatch(shards.path(),
                 QStringList{QStringLiteral(DIGITPREP_SHARD_SCRIPT)} + options
                     + QStringList{QStringLiteral("-b"), batchProgram(), listFile, joined},
                 QStringLiteral("sh"));
    QVERIFY(spread.finished);
    QVERIFY2(spread.exitCode == exitCode, spread.err.constData());
    const QByteArray expected = readAll(whole.filePath(QStringLiteral("test.data")));
    QCOMPARE(expected.size(), (230 - (missingFolder >= 0)) * 1813);
    QVERIFY2(readAll(joined) == expected, qPrintable(firstDifference(dataLines(readAll(joined)), dataLines(expected))));
    QCOMPARE(spread.err.count("NOT FOUND!"), missingFolder >= 0 ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestShards)
#include "tst_shards.moc"
