/*
 * Drives BatchRun over folders of rectangle digits and checks what it leaves behind: log lines,
 * missing-bitmap messages, the data file and the small grid pictures. RecordingHost stands between
 * test and run: it answers with the image folder, keeps the messages and can call a hook in the
 * middle of a digit, which some tests use to change files or the folder under the run. The data
 * file has a relative name, so init gives every test a working directory of its own before
 * anything runs.
 */
#include "base/error.h"
#include "bmpbuilder.h"
#include "datalines.h"
#include "output/datafile.h"
#include "rectangledigits.h"
#include "run/batchrun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace digitprep;
using testsupport::rectangleDigitLine;

namespace {

// A host that records what the run tells it, with a hook into stage 2.
class RecordingHost : public RunHost
{
public:
    // The host's lists keep growing over several runs; a test that compares them after a second
    // run has to clear them.
    QStringList log;
    QStringList missing;
    QList<int> logLinesAtMissing; // the log's length at each missing-bitmap report
    QStringList kept;
    // May be changed while a run is under way; imageDirectory hands out whatever stands here when
    // it is asked.
    QString directory;
    int directoryReads = 0;
    std::function<void(int digitLine)> onProcessEvents;

    void appendLog(const QString &line) override { log.append(line); }
    void showAndReact() override
    {
        // Calling an empty std::function throws, and most tests set no hook.
        if (onProcessEvents)
            onProcessEvents(int(log.size()));
    }
    void reportMissing(const QString &message) override
    {
        missing.append(message);
        // Log and missing messages are kept in separate lists; the length noted here is what
        // preserves their order relative to each other.
        logLinesAtMissing.append(int(log.size()));
    }
    void reportDataFileKept(const QString &message) override { kept.append(message); }
    QString imageDirectory() override
    {
        ++directoryReads;
        return directory;
    }
};

// Gives the same empty result for an absent file and an empty one, so tests that care about
// absence ask QFile::exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A rectangle digit as the command-line and window tests write it, its ink its own or, where a
// test needs a grid with white cells, the one given.
void writeDigit(const QString &directory, int digit)
{
    // A failed QVERIFY returns from this helper only: the test is marked as failed but its body
    // goes on.
    QVERIFY(testsupport::writeRectangleDigit(directory, digit));
}

void writeDigit(const QString &directory, int digit, const QRect &ink)
{
    QVERIFY(testsupport::writeRectangleDigit(directory, digit, ink));
}

} // namespace

class TestBatchRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row.
    void init();
    void logAndMissingMessagesInOrder();
    void dataFileBytes_data();
    void dataFileBytes();
    void gridImageMatchesTheLine();
    void gridImageOfAnotherShapeIsNamedAfterIt();
    void gridImageIsRewrittenOnlyWhenItDiffers_data();
    void gridImageIsRewrittenOnlyWhenItDiffers();
    void staleDataFileIsDeletedFirst();
    void linesOfASurvivingFileStayInFront();
    void directoryIsReadAfreshPerPath();
    void directoryIsUsedVerbatim();
    void corruptBitmapKeepsEarlierLines();
    void gridImageThatCannotBeWritten();
    void dataFileThatCannotBeReplaced();

private:
    // Held by pointer so that init can replace it; the folder before it is deleted with everything
    // in it.
    std::unique_ptr<QTemporaryDir> work_;
    QString images_;
    RunContext context_;
};

// Every test starts in a working directory of its own, with an empty image folder in it.
void TestBatchRun::init()
{
    work_ = std::make_unique<QTemporaryDir>();
    QVERIFY(work_->isValid());
    // The run finds the data file through the current directory, so without this the tests would
    // write into the folder they were started from and see each other's lines.
    QVERIFY(QDir::setCurrent(work_->path()));
    images_ = work_->filePath(QStringLiteral("images"));
    QVERIFY(QDir().mkpath(images_));
}

void TestBatchRun::logAndMissingMessagesInOrder()
{
    // The other eight digits are absent and have to be reported.
    QVERIFY(testsupport::writeRectangleDigits(images_, {3, 5}));
    RecordingHost host;
    host.directory = images_;
    BatchRun(host, context_).run();

    const testsupport::ExpectedRun expected = testsupport::expectedRun(images_, {3, 5});
    QCOMPARE(host.log, expected.log);
    QCOMPARE(host.missing, expected.missing);
    // The two lists above could each be right with the messages in the wrong places; this compares
    // where in the log each one came.
    QCOMPARE(host.logLinesAtMissing, expected.logLinesAtMissing);
    COMPARE_DATA_LINES(readAll(kDataFileName), expected.data);
}

void TestBatchRun::dataFileBytes_data()
{
    QTest::addColumn<QList<int>>("present");
    QTest::addColumn<int>("size");
    // 256 cells of six characters and a space take 1792 bytes, the ten label fields and the line
    // end the other 21. Ten lines are ten times 1813.
    QTest::newRow("only 7") << QList<int>{7} << 1813;
    QTest::newRow("all ten") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9} << 18130;
    QTest::newRow("none: no file at all") << QList<int>{} << -1;
}

void TestBatchRun::dataFileBytes()
{
    QFETCH(QList<int>, present);
    QFETCH(int, size);
    for (int digit : present)
        writeDigit(images_, digit);
    RecordingHost host;
    host.directory = images_;
    BatchRun(host, context_).run();

    if (size < 0) {
        // With no digit at all the file must be absent, not merely empty.
        QVERIFY(!QFile::exists(kDataFileName));
        return;
    }
    const QByteArray data = readAll(kDataFileName);
    QCOMPARE(data.size(), size);
    COMPARE_DATA_LINES(data, testsupport::expectedRun(images_, present).data);
}

// The saved picture holds only black and white, black exactly where the line has a 1.
void TestBatchRun::gridImageMatchesTheLine()
{
    // This ink leaves white cells in the grid, so both colours are there to be compared.
    writeDigit(images_, 6, QRect(2, 5, 21, 7));
    RecordingHost host;
    host.directory = images_;
    BatchRun(host, context_).run();

    const QImage saved(images_ + QStringLiteral("/16x16-6.bmp"), "BMP");
    QCOMPARE(saved.size(), QSize(16, 16));
    const QList<QByteArray> fields = readAll(kDataFileName).split(' ');
    for (int i = 0; i < 256; ++i) {
        // The cells run row by row from the top: field 37 is column 5 of row 2.
        const QRgb pixel = saved.pixel(i % 16, i / 16);
        // Has to come before the comparison, which would let a grey pixel pass as white.
        QVERIFY2(pixel == qRgb(0, 0, 0) || pixel == qRgb(255, 255, 255), "only black and white");
        QCOMPARE(fields[i] == "1.0000", pixel == qRgb(0, 0, 0));
    }
}

// A folder's run in another shape names each picture after its side and fills it with the
// cells of the line.
void TestBatchRun::gridImageOfAnotherShapeIsNamedAfterIt()
{
    writeDigit(images_, 6, QRect(2, 5, 21, 7));
    RecordingHost host;
    host.directory = images_;
    RunSettings settings;
    // The first value is the side of the grid; the picture's name and size below follow from it.
    settings.sample.shape = {28, true, false};
    BatchRun(host, context_, settings).run();

    QVERIFY(!QFileInfo::exists(images_ + QStringLiteral("/16x16-6.bmp")));
    const QImage saved(images_ + QStringLiteral("/28x28-6.bmp"), "BMP");
    QCOMPARE(saved.size(), QSize(28, 28));
    const QList<QByteArray> fields = readAll(kDataFileName).split(' ');
    // 784 cells and ten label fields, 794 in all.
    QCOMPARE(fields.size(), 28 * 28 + 10);
    for (int i = 0; i < 28 * 28; ++i) {
        const int share = qRound(fields[i].toDouble() * 255);
        const int grey = qRed(saved.pixel(i % 28, i / 28));
        // The field is a share of ink, so the grey is its opposite: 0.5 gives a share of 128 and
        // an expected grey of 127. One step either way is allowed, since the text holds a rounded
        // value.
        QVERIFY2(std::abs(grey - (255 - share)) <= 1, qPrintable(QStringLiteral("cell %1").arg(i)));
    }
}

void TestBatchRun::gridImageIsRewrittenOnlyWhenItDiffers_data()
{
    QTest::addColumn<QByteArray>("before"); // what lies there before the second run; empty: as saved
    QTest::addColumn<bool>("rewritten");

    QTest::newRow("the same picture") << QByteArray() << false;
    // As long as the saved picture, 54 bytes of header and 256 pixels of 3 bytes, so comparing
    // sizes alone would miss the difference.
    QTest::newRow("same size, other bytes") << QByteArray(822, '\0') << true;
    QTest::newRow("other size") << QByteArray("BM") << true;
}

// A second run over an unchanged bitmap leaves its picture alone, time stamp and all; a file that
// differs in any byte is replaced.
void TestBatchRun::gridImageIsRewrittenOnlyWhenItDiffers()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, rewritten);

    writeDigit(images_, 6, QRect(2, 5, 21, 7));
    RecordingHost host;
    host.directory = images_;
    BatchRun(host, context_).run();
    const QString picture = images_ + QStringLiteral("/16x16-6.bmp");
    const QByteArray saved = readAll(picture);
    // The row with 822 zero bytes counts on this size.
    QCOMPARE(saved.size(), 822);

    if (!before.isEmpty())
        QVERIFY(testsupport::writeFile(picture, before));
    // Two runs can fall within one tick of the file system's clock; against a stamp this old any
    // rewrite shows.
    const QDateTime longAgo(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    {
        // setFileTime needs an open file. The block closes it again before the second run, which
        // may have to replace it.
        QFile file(picture);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(longAgo, QFileDevice::FileModificationTime));
    }

    BatchRun(host, context_).run();
    // Whatever lay there before, the picture ends as the first run saved it.
    QCOMPARE(readAll(picture), saved);
    QCOMPARE(QFileInfo(picture).lastModified().toUTC() != longAgo, rewritten);
}

void TestBatchRun::staleDataFileIsDeletedFirst()
{
    QVERIFY(testsupport::writeFile(kDataFileName, "stale line\r\n"));
    RecordingHost host;
    host.directory = images_;
    BatchRun(host, context_).run();
    // No bitmap was there, so no digit wrote anything: the file is gone because the run deletes it
    // at its start.
    QVERIFY(!QFile::exists(kDataFileName));

    writeDigit(images_, 2);
    BatchRun(host, context_).run();
    // The second run must replace the first one's line; a file that was only added to would hold
    // two.
    BatchRun(host, context_).run();
    COMPARE_DATA_LINES(readAll(kDataFileName), QStringList{rectangleDigitLine(2)});
}

// A file that appears after the deletion (as one that survived it would) is read back at the
// first processed digit and its lines stay in front.
void TestBatchRun::linesOfASurvivingFileStayInFront()
{
    writeDigit(images_, 1);
    RecordingHost host;
    host.directory = images_;
    host.onProcessEvents = [](int) {
        // The hook fires again for later digits, and by then the file holds digit 1's line, which
        // must not be overwritten.
        if (!QFile::exists(kDataFileName))
            testsupport::writeFile(kDataFileName, "old one\r\nold two\n");
    };
    BatchRun(host, context_).run();
    COMPARE_DATA_LINES(readAll(kDataFileName), QStringList{QStringLiteral("old one"),
                                                           QStringLiteral("old two"), rectangleDigitLine(1)});
}

// A change of directory during stage 2 of digit 4 takes effect from digit 4 on.
void TestBatchRun::directoryIsReadAfreshPerPath()
{
    const QString other = work_->filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(other));
    writeDigit(other, 4);
    RecordingHost host;
    host.directory = images_;
    host.onProcessEvents = [&](int) {
        // The hook runs for other digits too; the last log line tells which one is being handled.
        if (host.log.last() == QLatin1String("-- 4 --"))
            host.directory = other;
    };
    BatchRun(host, context_).run();
    QCOMPARE(host.missing.size(), 9);
    QCOMPARE(host.missing[3], images_ + QStringLiteral("/3.bmp NOT FOUND!"));
    // Digit 4 is found in the new folder and adds no message, so the fifth message is already
    // about 5.
    QCOMPARE(host.missing[4], other + QStringLiteral("/5.bmp NOT FOUND!"));
    QVERIFY(QFile::exists(other + QStringLiteral("/16x16-4.bmp")));
}

void TestBatchRun::directoryIsUsedVerbatim()
{
    writeDigit(images_, 0);
    RecordingHost host;
    host.directory = images_ + QLatin1Char('/');
    BatchRun(host, context_).run();
    // The separator is added without looking at the end of the folder's name, hence the two
    // slashes.
    QCOMPARE(host.missing.first(), images_ + QStringLiteral("//1.bmp NOT FOUND!"));
    QVERIFY(QFile::exists(images_ + QStringLiteral("/16x16-0.bmp")));

    host.directory.clear();
    host.missing.clear();
    // One digit by itself, without the rest of a run. An empty folder name leaves "/4.bmp", a path
    // at the root.
    BatchRun(host, context_).ProcessDigit(4);
    QCOMPARE(host.missing, QStringList{QStringLiteral("/4.bmp NOT FOUND!")});
}

void TestBatchRun::corruptBitmapKeepsEarlierLines()
{
    for (int digit = 0; digit <= 9; ++digit)
        writeDigit(images_, digit);
    const QString corrupt = images_ + QStringLiteral("/5.bmp");
    // Cut to its first 60 bytes, the file still exists, so it is a broken bitmap and not a missing
    // one.
    QVERIFY(testsupport::writeFile(corrupt, readAll(corrupt).left(60)));
    RecordingHost host;
    host.directory = images_;
    try {
        BatchRun(host, context_).run();
        QFAIL("a truncated bitmap must end the run");
    } catch (const Error &error) {
        QVERIFY2(error.message().contains(corrupt), qPrintable(error.message()));
    }
    // Digits 6 to 9 have bitmaps as well, but the error must end the run before their headings.
    QCOMPARE(host.log.last(), QStringLiteral("-- 5 --"));
    // The lines of 0 to 4 are already on disk, so they do not wait for the end of the run.
    COMPARE_DATA_LINES(readAll(kDataFileName), testsupport::rectangleDigitLines(0, 4));
}

void TestBatchRun::gridImageThatCannotBeWritten()
{
    writeDigit(images_, 3);
    const QString blocked = images_ + QStringLiteral("/16x16-3.bmp");
    // A directory under the picture's name makes the write fail whatever rights the user has.
    QVERIFY(QDir().mkpath(blocked));
    RecordingHost host;
    host.directory = images_;
    try {
        BatchRun(host, context_).run();
        QFAIL("a 16 x 16 file that cannot be written must end the run");
    } catch (const Error &error) {
        QVERIFY2(error.message().startsWith(QStringLiteral("cannot write ") + blocked),
                 qPrintable(error.message()));
    }
    // The line is there although the picture failed, so it must be written before the picture's
    // error ends the run.
    COMPARE_DATA_LINES(readAll(kDataFileName), QStringList{rectangleDigitLine(3)});
}

void TestBatchRun::dataFileThatCannotBeReplaced()
{
    writeDigit(images_, 0);
    writeDigit(images_, 1);
    RecordingHost host;
    host.directory = images_;
    // After digit 0 has written its line, a directory takes the data file's place.
    host.onProcessEvents = [&](int) {
        if (host.log.last() == QLatin1String("-- 1 --")) {
            // The name has to be free before mkdir can take it.
            QFile::remove(kDataFileName);
            QDir().mkdir(kDataFileName);
        }
    };
    try {
        BatchRun(host, context_).run();
        QFAIL("a data file that cannot be read or written must end the run");
    } catch (const Error &error) {
        QVERIFY2(error.message().contains(kDataFileName), qPrintable(error.message()));
    }
    QVERIFY(QFileInfo(kDataFileName).isDir());
    // Neither the directory nor the working folder may be left with a half-written or temporary
    // file; the image folder is not listed, as only files are asked for.
    QVERIFY(QDir(kDataFileName).isEmpty());
    QCOMPARE(QDir().entryList(QDir::Files), QStringList());
}

// Runs the tests on a QCoreApplication, without a display. The moc output is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestBatchRun)
#include "tst_batchrun.moc"
