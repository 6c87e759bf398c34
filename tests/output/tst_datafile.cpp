#include "bmpbuilder.h"
#include "datalines.h"
#include "base/error.h"
#include "output/dataappender.h"
#include "output/datafile.h"
#include "output/filereplace.h"
#include "output/writtenfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <sys/resource.h>

using namespace digitprep;

// Reading back what is on disk: every kind of line end splits, none is kept, and the lines come
// back in order whatever the file's size. The appender keeps whole lines under the name at every
// moment, and a line it cannot write leaves every line before it there.
class TestDataFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(dir_.isValid()); }
    void splitsAtEveryLineEnd_data();
    void splitsAtEveryLineEnd();
    void longLinesRoundTrip();
    void appenderKeepsWholeLines();
    void appenderFailureKeepsTheLinesBefore();

private:
    QByteArray bytes() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList entries() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden); }

    QString path() const { return dir_.filePath(QStringLiteral("test.data")); }
    QTemporaryDir dir_;
};

void TestDataFile::splitsAtEveryLineEnd_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArrayList>("lines");

    QTest::newRow("empty file") << QByteArray() << QByteArrayList();
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QByteArrayList{"a", "b"};
    QTest::newRow("LF") << QByteArray("a\nb\n") << QByteArrayList{"a", "b"};
    QTest::newRow("CR alone") << QByteArray("a\rb\r") << QByteArrayList{"a", "b"};
    QTest::newRow("mixed") << QByteArray("a\nb\r\nc\rd") << QByteArrayList{"a", "b", "c", "d"};
    QTest::newRow("last line without an end") << QByteArray("a\r\nb") << QByteArrayList{"a", "b"};
    QTest::newRow("empty lines") << QByteArray("\r\n\n\r") << QByteArrayList{"", "", ""};
    QTest::newRow("CR CR LF is two ends") << QByteArray("a\r\r\nb") << QByteArrayList{"a", "", "b"};
    QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << QByteArrayList{"a", "", "b"};
    QTest::newRow("CR at the very end") << QByteArray("a\r") << QByteArrayList{"a"};
}

void TestDataFile::splitsAtEveryLineEnd()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArrayList, lines);
    QVERIFY(testsupport::writeFile(path(), bytes));
    QStringList expected;
    for (const QByteArray &line : lines)
        expected.append(QString::fromLatin1(line));
    COMPARE_DATA_LINES(readDataFile(path()), expected);
}

void TestDataFile::longLinesRoundTrip()
{
    QStringList lines;
    for (int i = 0; i < 12; ++i)
        lines.append(QString(1811 + i, QLatin1Char('0' + i % 10)));
    WrittenFiles written;
    replaceFile(path(), dataFileText(lines), written);
    QFile file(path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    COMPARE_DATA_LINES(file.readAll(), lines);
    COMPARE_DATA_LINES(readDataFile(path()), lines);
}

namespace {

QString numberedLine(int i)
{
    return QStringLiteral("line %1 ").arg(i, 4, 10, QLatin1Char('0')) + QString(1800, QLatin1Char('x'));
}

} // namespace

// After every append the file holds whole lines that begin the lines appended, the first one at
// once; a swap brings in all of them, and closing leaves the file alone in its folder.
void TestDataFile::appenderKeepsWholeLines()
{
    QStringList lines;
    WrittenFiles written;
    {
        DataFileAppender appender(path(), written);
        for (int i = 0; i < 300; ++i) {
            lines.append(numberedLine(i));
            appender.append(lines.last());
            const QByteArray held = bytes();
            const QByteArray all = dataFileText(lines);
            QVERIFY2(held.size() > 0 && all.startsWith(held) && held.endsWith("\r\n"),
                     qPrintable(QString::number(i)));
        }
        appender.swapIn();
        QCOMPARE(bytes(), dataFileText(lines));
        QCOMPARE(entries().size(), 2);
        lines.append(numberedLine(300));
        appender.append(lines.last());
        appender.close();
    }
    QCOMPARE(bytes(), dataFileText(lines));
    QCOMPARE(entries(), QStringList{QStringLiteral("test.data")});
}

// Under a file size limit the line that outgrows it fails, with the reason, whatever the batch:
// the file then holds exactly the lines before it, as a file swapped line by line would.
void TestDataFile::appenderFailureKeepsTheLinesBefore()
{
    // Past the limit a write fails instead of raising SIGXFSZ, as both programs have it.
    const auto before = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous;
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const qint64 lineBytes = dataFileText({numberedLine(0)}).size();
    const rlimit limit{rlim_t(lineBytes * 57 + 100), previous.rlim_max};
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    QStringList lines;
    QString failure;
    {
        WrittenFiles written;
        DataFileAppender appender(path(), written);
        try {
            for (int i = 0; i < 100; ++i) {
                appender.append(numberedLine(i));
                lines.append(numberedLine(i));
            }
        } catch (const Error &error) {
            failure = error.message();
        }
        QCOMPARE(bytes(), dataFileText(lines));
    }
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, before);
    QCOMPARE(lines.size(), 57);
    QCOMPARE(failure,
             QStringLiteral("cannot write %1: File too large").arg(QDir::toNativeSeparators(path())));
    QCOMPARE(entries(), QStringList{QStringLiteral("test.data")});
}

QTEST_GUILESS_MAIN(TestDataFile)
#include "tst_datafile.moc"
