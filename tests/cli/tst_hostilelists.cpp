// Files that are not what they are read as: folder lists that are devices never ending or files of
// one endless line, refused at their first bad line as bad usage, and a part's manifest of one
// endless row, which the join refuses; neither is read whole.

#include "batchprocess.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

using namespace clitest;

class TestHostileLists : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsThatAreNoListsAreRefused_data();
    void listsThatAreNoListsAreRefused();
    void joinRefusesAManifestOfOneEndlessRow();
};

namespace {

// Far below what reading a 3 GiB file whole would take; not under the address sanitizer, whose
// shadow memory needs more.
void limitAddressSpace()
{
#if !defined(__SANITIZE_ADDRESS__)
    const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
    ::setrlimit(RLIMIT_AS, &limit);
#endif
}

} // namespace

void TestHostileLists::listsThatAreNoListsAreRefused_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("problem"); // the start of the message after the line's place

    QTest::newRow("zeros without end")
        << QStringLiteral("/dev/zero") << QStringLiteral("line 1 of /dev/zero ");
    QTest::newRow("random bytes without end")
        << QStringLiteral("/dev/urandom") << QStringLiteral("line 1 of /dev/urandom ");
    QTest::newRow("one line of 4 MiB")
        << QStringLiteral("long") << QStringLiteral("line 1 of long is longer than 65536 bytes");
    QTest::newRow("the longest line, then one too long")
        << QStringLiteral("longest") << QStringLiteral("line 2 of longest is longer than 65536 bytes");
}

// Under an address-space limit, the run ends by itself with exit status 2 and names the line; the
// old data file stays.
void TestHostileLists::listsThatAreNoListsAreRefused()
{
    QFETCH(QString, list);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeAll(dir.filePath(QStringLiteral("long")), QByteArray(4 << 20, 'f')));
    // A name of 65536 bytes is still taken as a name (and then not found); a byte more is not.
    QVERIFY(writeAll(dir.filePath(QStringLiteral("longest")),
                     QByteArray(65536, 'f') + "\r\n" + QByteArray(65537, 'f') + "\n"));
    QVERIFY(writeAll(dir.filePath(QStringLiteral("test.data")), "stale\r\n"));

    const BatchResult result = runBatch(dir.path(),
                                        {QStringLiteral("--quiet"), QStringLiteral("--folders-from"), list},
                                        batchProgram(), QProcess::SeparateChannels, [] {
#if !defined(__SANITIZE_ADDRESS__)
                                            const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
                                            ::setrlimit(RLIMIT_AS, &limit);
#endif
                                        });
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(lines(result.err).value(0).startsWith(QStringLiteral("digitprep-batch: ") + problem),
             result.err.left(300).constData());
    QCOMPARE(readAll(dir.filePath(QStringLiteral("test.data"))), QByteArray("stale\r\n"));
}

// Part 1's manifest is its header and then 3 GiB of zeros without a line end (a file left sparse
// by a crash, say): the join names it and writes nothing.
void TestHostileLists::joinRefusesAManifestOfOneEndlessRow()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("d")));
    for (int digit = 0; digit <= 9; ++digit)
        QVERIFY(writeRectangleDigit(dir.filePath(QStringLiteral("d")), digit));
    for (int part = 0; part < 2; ++part) {
        const QString prefix = QStringLiteral("p%1").arg(part);
        const BatchResult result =
            runBatch(dir.path(),
                     {QStringLiteral("--quiet"), QStringLiteral("--no-pictures"), QStringLiteral("--shard"),
                      prefix.mid(1) + QStringLiteral("/2"), QStringLiteral("-o"),
                      prefix + QStringLiteral(".data"), QStringLiteral("--manifest"),
                      prefix + QStringLiteral(".csv"), QStringLiteral("d"), QStringLiteral("d")});
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);
    }
    QFile manifest(dir.filePath(QStringLiteral("p1.csv")));
    QVERIFY(manifest.open(QIODevice::ReadWrite));
    const QByteArray header = manifest.readLine();
    QVERIFY(manifest.resize(header.size()) && manifest.resize(qint64(3) << 30));
    manifest.close();

    const BatchResult join =
        runBatch(dir.path(),
                 {QStringLiteral("--join"), QStringLiteral("p0.data"), QStringLiteral("p1.data"),
                  QStringLiteral("-o"), QStringLiteral("joined.data"), QStringLiteral("--manifest"),
                  QStringLiteral("joined.csv")},
                 batchProgram(), QProcess::SeparateChannels, limitAddressSpace);
    QVERIFY(join.finished);
    QCOMPARE(join.exitCode, 1);
    QCOMPARE(QString::fromLocal8Bit(join.err), QStringLiteral("digitprep-batch: cannot read %1: a row is "
                                                              "longer than 1048576 bytes; nothing was "
                                                              "joined\n")
                                                   .arg(dir.filePath(QStringLiteral("p1.csv"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("joined.data"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("joined.csv"))));
}

QTEST_GUILESS_MAIN(TestHostileLists)
#include "tst_hostilelists.moc"
