// digitprep-batch looking up bitmaps that it cannot read: only a bitmap that does not exist is
// missing, any other failed lookup ends the run with the file and the reason.

#include "batchprocess.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace clitest;

namespace {

constexpr uid_t kOtherUser = 2002;
constexpr uid_t kRunningUser = 2001;

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

class TestBatchLookups : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failedLookupEndsTheRun_data();
    void failedLookupEndsTheRun();
};

void TestBatchLookups::failedLookupEndsTheRun_data()
{
    // setup: what takes the place of a bitmap or its folder; digit: the first digit it hits;
    // reason: what the run ends with, or empty where the digits hit count as missing (exit 3).
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("digit");
    QTest::addColumn<QString>("reason");
    const auto row = [](const char *name, const char *setup, int digit, const QString &why) {
        QTest::newRow(name) << QString::fromLatin1(setup) << digit << why;
    };
    row("folder the user may not search", "locked folder", 0, reason(EACCES));
    row("path over the system's limit", "long path", 0, reason(ENAMETOOLONG));
    row("loop of links", "loop", 3, reason(ELOOP));
    row("FIFO", "fifo", 3, QStringLiteral("not a regular file"));
    row("device", "device", 3, QStringLiteral("not a regular file"));
    // Neither holds a file by that name, so both stay missing bitmaps, as they always were.
    row("directory of that name", "directory", 3, QString());
    row("folder that is a file", "file as folder", 0, QString());
}

void TestBatchLookups::failedLookupEndsTheRun()
{
    QFETCH(QString, setup);
    QFETCH(int, digit);
    QFETCH(QString, reason);

    QTemporaryDir work, root;
    QVERIFY(work.isValid() && root.isValid());
    QString images = root.filePath(QStringLiteral("images"));
    QVERIFY(QDir().mkpath(images));
    for (int present = 0; present <= 9; ++present)
        if (present != digit)
            QVERIFY(writeRectangleDigit(images, present));
    const QByteArray bitmap = QFile::encodeName(digitPath(images, digit));

    std::function<void()> inChild;
    if (setup == QLatin1String("locked folder")) {
        const QByteArray folder = QFile::encodeName(images);
        if (::geteuid() == 0) {
            // Root may search any folder: the run goes as another user, the folder is a third's.
            QVERIFY(::chmod(QFile::encodeName(work.path()).constData(), 0777) == 0);
            QVERIFY(::chmod(QFile::encodeName(root.path()).constData(), 0755) == 0);
            QVERIFY(::chown(folder.constData(), kOtherUser, kOtherUser) == 0);
            inChild = [] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(kRunningUser) != 0
                    || ::setuid(kRunningUser) != 0)
                    ::_exit(125);
            };
        }
        QVERIFY(::chmod(folder.constData(), ::geteuid() == 0 ? 0700 : 0) == 0);
    } else if (setup == QLatin1String("long path")) {
        images += QStringLiteral("/deeper").repeated(4096 / 7 + 1);
    } else if (setup == QLatin1String("loop")) {
        QVERIFY(::symlink(bitmap.constData(), bitmap.constData()) == 0);
    } else if (setup == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(bitmap.constData(), 0644) == 0);
    } else if (setup == QLatin1String("device")) {
        QVERIFY(::symlink("/dev/null", bitmap.constData()) == 0);
    } else if (setup == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(digitPath(images, digit)));
    } else if (setup == QLatin1String("file as folder")) {
        images = digitPath(images, 5);
    }

    const BatchResult result =
        runBatch(work.path(), {images}, batchProgram(), QProcess::SeparateChannels, inChild);
    QVERIFY2(result.finished, "the run hung or crashed");
    QStringList expectedOut;
    for (int before = 0; before < digit; ++before)
        expectedOut += rectangleDigitLog(before);
    expectedOut += QStringLiteral("-- %1 --").arg(digit);
    const QStringList out = lines(result.out);
    const QStringList err = lines(result.err);
    if (reason.isEmpty()) {
        QCOMPARE(result.exitCode, 3);
        QVERIFY2(err.contains(digitPath(images, digit) + QStringLiteral(" NOT FOUND!")),
                 result.err.constData());
        QVERIFY2(out.mid(0, expectedOut.size()) == expectedOut,
                 qPrintable(firstDifference(out, expectedOut)));
    } else {
        QCOMPARE(result.exitCode, 1);
        const QStringList expectedErr{
            QStringLiteral("digitprep-batch: cannot read %1: %2").arg(digitPath(images, digit), reason)};
        QVERIFY2(err == expectedErr, qPrintable(firstDifference(err, expectedErr)));
        QVERIFY2(out == expectedOut, qPrintable(firstDifference(out, expectedOut)));
    }
    // The locked folder is opened again, so that it can go with the rest.
    ::chmod(QFile::encodeName(root.filePath(QStringLiteral("images"))).constData(), 0755);
}

QTEST_GUILESS_MAIN(TestBatchLookups)
#include "tst_batchlookups.moc"
