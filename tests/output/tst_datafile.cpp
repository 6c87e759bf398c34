#include "bmpbuilder.h"
#include "datalines.h"
#include "output/datafile.h"
#include "output/writtenfiles.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace digitprep;

// Reading back what is on disk: every kind of line end splits, none is kept, and the lines come
// back in order whatever the file's size.
class TestDataFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(dir_.isValid()); }
    void splitsAtEveryLineEnd_data();
    void splitsAtEveryLineEnd();
    void longLinesRoundTrip();

private:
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
    writeDataFile(path(), lines, written);
    QFile file(path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    COMPARE_DATA_LINES(file.readAll(), lines);
    COMPARE_DATA_LINES(readDataFile(path()), lines);
}

QTEST_GUILESS_MAIN(TestDataFile)
#include "tst_datafile.moc"
