// Folder lists that are no lists: devices that never end and files of one endless line are
// refused at their first bad line as bad usage, without reading them whole.

#include "batchprocess.h"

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
};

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

// Under an address-space limit far below what reading a device whole would take (not under the
// address sanitizer, whose shadow memory needs more), the run ends by itself with exit status 2
// and names the line; the old data file stays.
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

QTEST_GUILESS_MAIN(TestHostileLists)
#include "tst_hostilelists.moc"
