// digitprep-batch's files for a data set: the manifest, going on past unreadable bitmaps, the data
// file named with -o, the 16 x 16 files elsewhere or nowhere, class folders, the NumPy arrays, the
// warning for paper that is not white, and the Python example that loads them.

#include "batchprocess.h"

#include "output/datasetsheet.h"
#include "run/runlock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPainter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace clitest;

namespace {

// The start of the program's own messages on standard error. The tests append the closing
// --keep-going summary to it, for example "1 bitmaps failed, 0 missing".
const QString kSummaryPrefix = QStringLiteral("digitprep-batch: ");

// Every file below folder, with its bytes, as "NAME\n" + bytes lines, sorted: two trees compare
// equal exactly when they hold the same files with the same content.
QByteArray treeContents(const QString &folder)
{
    QStringList entries;
    // Hidden and System are included so that a leftover dot file or a dangling link would also
    // change the result. Folders are entries too, so a new empty folder shows up as well.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Names are taken relative to folder, so trees below two different temporary directories
        // can compare equal; sameFilesForEveryJobCount() relies on this.
        entries.append(QDir(folder).relativeFilePath(path));
    }
    // QDirIterator promises no order, so without the sort two equal trees could give different
    // bytes.
    entries.sort();
    QByteArray all;
    for (const QString &entry : std::as_const(entries))
        all += entry.toUtf8() + '\n' + readAll(folder + QLatin1Char('/') + entry) + '\n';
    return all;
}

// A BMP whose header promises far more pixels than the decode may hold.
QByteArray oversizedBitmap()
{
    // The rest of the file stays that of the sample digit, so the size in the header is the one
    // thing that differs from a readable bitmap.
    QByteArray bytes = readAll(sampleDigitPath(1));
    const qint32 side = 200000;
    // In a BMP the 14-byte file header and the 4-byte size field of the info header come first, so
    // the width is at byte 18 and the height at byte 22. Both become 200000, which is
    // 40,000,000,000 pixels.
    std::memcpy(bytes.data() + 18, &side, 4);
    std::memcpy(bytes.data() + 22, &side, 4);
    return bytes;
}

// A rectangle digit in another format: the BMP's pixels written as format (Qt's name for it).
bool writeRectangleDigitAs(const QString &path, int digit, const char *format)
{
    QImage picture(40, 50, QImage::Format_RGB888);
    picture.fill(Qt::white);
    QPainter(&picture).fillRect(rectangleInk(digit), Qt::black);
    return picture.save(path, format);
}

// A digit's bitmap on grey paper: the rectangle black, everything else at grey.
bool writeDigitOnPaper(const QString &path, int digit, int grey)
{
    QImage picture(40, 50, QImage::Format_RGB888);
    picture.fill(QColor(grey, grey, grey));
    // The painter is a temporary that ends with this statement, so painting is over before the
    // picture is saved on the next line.
    QPainter(&picture).fillRect(rectangleInk(digit), Qt::black);
    return picture.save(path, "BMP");
}

// One field of a manifest row for a rectangle digit: its bounds.
QString rectangleBounds(int digit)
{
    // QRect::right() and bottom() are the last column and row inside the rectangle, not the ones
    // after it. QRect(10, 5, 20, 30) would give "10,5,29,34", so the manifest's ex and ey are
    // inclusive bounds.
    const QRect ink = rectangleInk(digit);
    return QStringLiteral("%1,%2,%3,%4").arg(ink.left()).arg(ink.top()).arg(ink.right()).arg(ink.bottom());
}

} // namespace

class TestDataSetFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void manifestFollowsTheRun();
    void errorEndingTheRunKeepsTheRecordsOfWhatWasDone();
    void killedRunLeavesNoEarlierRecords();
    void keepGoingPassesOverUnreadableBitmaps_data();
    void keepGoingPassesOverUnreadableBitmaps();
    void keepGoingEndsOnAnErrorThatEndsTheRun_data();
    void keepGoingEndsOnAnErrorThatEndsTheRun();
    void outputNamesTheDataFile();
    void lockIsTakenOnTheDataFilesFolder();
    void picturesGoElsewhereOrNowhere_data();
    void picturesGoElsewhereOrNowhere();
    void readOnlyInputsAreOnlyRead();
    void classFoldersAreSortedByBytesAndLabelledByFolder();
    void classTreeReadsEveryImageAndRecordsTheRest();
    void classTreeSheetLeadsEachCellToItsLine();
    void heldOutGroupsNeverLeak_data();
    void heldOutGroupsNeverLeak();
    void pathsTheGroupPatternMissesAreGroupsOfTheirOwn();
    void oneNumberPerSample_data();
    void oneNumberPerSample();
    void suffixListTakesTheFirstFileThere_data();
    void suffixListTakesTheFirstFileThere();
    void classFolderProblems_data();
    void classFolderProblems();
    void classFileNotNamedInUtf8IsRefused_data();
    void classFileNotNamedInUtf8IsRefused();
    void sameFilesForEveryJobCount();
    void npyArraysHoldTheDataFilesSamples();
    void paperWarning_data();
    void paperWarning();
    void pythonReadsTheFilesOfOddNames();
    void pythonExampleRunsAsWritten();

private:
    QString work() const { return work_->path(); }
    QString root() const { return root_->path(); }
    // A class tree under root with odd names in every class and a broken file in class 4.
    QString writeOddClassTree(const QString &name);

    // Held in std::optional so that init() can swap them: emplace() destroys the old
    // QTemporaryDir, which deletes its tree, and then makes a new one in its place.
    std::optional<QTemporaryDir> work_;
    std::optional<QTemporaryDir> root_;
};

// Qt Test calls this slot by its name before each test function and again for each data row, so no
// row sees files of the one before. When the check fails, the test function itself is not run.
void TestDataSetFiles::init()
{
    work_.emplace();
    root_.emplace();
    QVERIFY(work_->isValid() && root_->isValid());
}

// Puts four readable bitmaps into each class folder and a fifth, unreadable one into class 4: 41
// files, of which 40 make a line. Callers count on these numbers, so a file added here changes
// their expected totals, and also the name list in pythonReadsTheFilesOfOddNames().
QString TestDataSetFiles::writeOddClassTree(const QString &name)
{
    const QString tree = root() + QLatin1Char('/') + name;
    for (int digit = 0; digit <= 9; ++digit) {
        const QString folder = tree + QLatin1Char('/') + QString::number(digit);
        QDir().mkpath(folder);
        // The comma and the quotes make the name need quoting in the CSV manifest, as does the
        // line break in the next one.
        QFile::copy(sampleDigitPath(digit), folder + QStringLiteral("/a, \"quoted\" name.bmp"));
        // This is the sample of another digit: folder 0 gets a picture of 9. Picture and folder
        // disagree, so a label taken from the folder can be told from one that follows the
        // picture.
        QFile::copy(sampleDigitPath(9 - digit), folder + QStringLiteral("/line\nbreak.bmp"));
        QFile::copy(sampleDigitPath(digit), folder + QStringLiteral("/Zürich.bmp"));
        writeRectangleDigit(folder, digit);
    }
    // The first 300 bytes still begin like a bitmap but end too early, so the file is listed with
    // the others and then fails to be read.
    writeAll(tree + QStringLiteral("/4/broken.bmp"), readAll(sampleDigitPath(4)).left(300));
    return tree;
}

// The manifest has a row for every bitmap looked at, in run order: the data file's line, the
// folder, the digit, the file, what became of it and the bounds; fields quoted as CSV needs.
void TestDataSetFiles::manifestFollowsTheRun()
{
    const QString first = root() + QStringLiteral("/first");
    const QString odd = root() + QStringLiteral("/w,\"x\"");
    QVERIFY(QDir().mkpath(first) && QDir().mkpath(odd));
    QVERIFY(writeRectangleDigits(first, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    QVERIFY(writeRectangleDigits(odd, {0, 1, 2, 4, 5, 6, 7, 8, 9}));

    const BatchResult result = runBatch(work(), {QStringLiteral("--quiet"), QStringLiteral("--manifest"),
                                                 QStringLiteral("m.csv"), first, odd});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 3);

    QStringList expected{
        QStringLiteral("line,folder,digit,file,status,reason,ink_threshold,sx,sy,ex,ey,sample,group,set")};
    const QString quotedOdd = QStringLiteral("\"") + root() + QStringLiteral("/w,\"\"x\"\"");
    int line = 0;
    // Each sample's number is its line: the run wrote the data file from its first line.
    for (int digit = 0; digit <= 9; ++digit, ++line)
        expected.append(QStringLiteral("%1,%2,%3,%4,ok,,255,%5,%1,first,train")
                            .arg(line + 1)
                            .arg(first)
                            .arg(digit)
                            .arg(digitPath(first, digit), rectangleBounds(digit)));
    for (int digit = 0; digit <= 9; ++digit) {
        const QString file = QStringLiteral("%1/%2.bmp\"").arg(quotedOdd).arg(digit);
        if (digit == 3)
            expected.append(
                QStringLiteral(",%1\",3,%2,missing,,,,,,,,\"w,\"\"x\"\"\",").arg(quotedOdd, file));
        else
            expected.append(QStringLiteral("%1,%2\",%3,%4,ok,,255,%5,%1,\"w,\"\"x\"\"\",train")
                                .arg(++line)
                                .arg(quotedOdd)
                                .arg(digit)
                                .arg(file, rectangleBounds(digit)));
    }
    const QByteArray manifest = readAll(work() + QStringLiteral("/m.csv"));
    QVERIFY2(manifest.endsWith("\r\n"), manifest.right(20).constData());
    QStringList rows = QString::fromUtf8(manifest).split(QStringLiteral("\r\n"));
    rows.removeLast();
    QVERIFY2(rows == expected, qPrintable(firstDifference(rows, expected)));
}

// An error ends the run as it always has, and the manifest and the NumPy files are still written
// for the bitmaps before it and the one that failed.
void TestDataSetFiles::errorEndingTheRunKeepsTheRecordsOfWhatWasDone()
{
    const QString folder = root() + QStringLiteral("/f");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeRectangleDigits(folder, {0, 1, 2, 3, 4, 6, 7, 8, 9}));
    QVERIFY(writeAll(digitPath(folder, 5), "BM this is no bitmap"));

    const BatchResult result =
        runBatch(work(), {QStringLiteral("--quiet"), QStringLiteral("--manifest"), QStringLiteral("m.csv"),
                          QStringLiteral("--npy"), QStringLiteral("d"), folder});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 1);
    const QStringList err = lines(result.err);
    QVERIFY2(err.size() == 1
                 && err[0].startsWith(QStringLiteral("digitprep-batch: cannot read ") + digitPath(folder, 5)),
             result.err.constData());
    QCOMPARE(dataLines(readAll(work() + QStringLiteral("/test.data"))), rectangleDigitLines(0, 4));

    const QStringList rows =
        QString::fromUtf8(readAll(work() + QStringLiteral("/m.csv"))).split(QStringLiteral("\r\n"));
    QCOMPARE(rows.size(), 1 + 6 + 1);
    const QString reason = err[0].mid(err[0].indexOf(QStringLiteral(".bmp: ")) + 6);
    QCOMPARE(rows[6],
             QStringLiteral(",%1,5,%2,failed,%3,,,,,,,f,").arg(folder, digitPath(folder, 5), reason));
    QVERIFY(readNpy(readAll(work() + QStringLiteral("/d-y.npy"))).header.contains("'shape': (5,)"));
}

// A run killed before it saves its records must not leave those of an earlier run beside its
// data file, where they would describe lines they did not make: they go with the data file, at
// the start. A link to the manifest stays, so that the next save lands where it did.
void TestDataSetFiles::killedRunLeavesNoEarlierRecords()
{
    const QString folder = root() + QStringLiteral("/f");
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(work() + QStringLiteral("/kept")));
    QVERIFY(writeRectangleDigits(folder, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The target is relative, so it is resolved from the link's own folder and leads to
    // work()/kept/m.csv, which does not exist yet. The first run has to create it through the
    // link.
    QVERIFY(QFile::link(QStringLiteral("kept/m.csv"), work() + QStringLiteral("/m.csv")));
    const QStringList records{QStringLiteral("--manifest"), QStringLiteral("m.csv"), QStringLiteral("--npy"),
                              QStringLiteral("d")};
    QCOMPARE(runBatch(work(), QStringList{QStringLiteral("--quiet")} + records + QStringList{folder}).exitCode,
             0);
    const QStringList recordFiles{QStringLiteral("kept/m.csv"), QStringLiteral("d-x.npy"),
                                  QStringLiteral("d-y.npy")};
    // The records must be there before the second run starts, or their absence at the end would
    // prove nothing.
    for (const QString &name : recordFiles)
        QVERIFY2(QFileInfo(work() + QLatin1Char('/') + name).isFile(), qPrintable(name));

    // The second run is long enough to be killed after its first line; one that ends first is
    // made again.
    const QString dataFile = work() + QStringLiteral("/test.data");
    QStringList arguments =
        QStringList{QStringLiteral("--quiet"), QStringLiteral("-j1"), QStringLiteral("--no-pictures")}
        + records;
    // The same ten bitmaps a thousand times over: up to 10,000 lines with one job, which leaves
    // time between the first line and the end of the run.
    for (int i = 0; i < 1000; ++i)
        arguments.append(folder);
    bool killed = false;
    for (int attempt = 0; attempt < 10 && !killed; ++attempt) {
        // The data file's appearance is the sign that the new run has begun writing. One left by
        // the first run, or by an attempt that ran to its end, would set off the kill at once,
        // perhaps before the earlier records were deleted.
        QVERIFY(QFile::remove(dataFile));
        QProcess process;
        process.setWorkingDirectory(work());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(batchProgram(), arguments);
        QVERIFY(process.waitForStarted());
        // waitForFinished(1) serves both as the pause between two looks and as the way out when
        // the run ends by itself.
        while (!QFileInfo::exists(dataFile) && !process.waitForFinished(1)) {
        }
        if (process.state() == QProcess::NotRunning)
            continue;
        process.kill();
        QVERIFY(process.waitForFinished(60000));
        // The run may still have ended normally just before the kill reached it. It has then saved
        // new records, so that attempt does not count.
        killed = process.exitStatus() == QProcess::CrashExit;
    }
    QVERIFY2(killed, "every run ended before it could be killed");
    for (const QString &name : recordFiles)
        QVERIFY2(!QFileInfo::exists(work() + QLatin1Char('/') + name), qPrintable(name));
    // QFileInfo::exists() follows links and says no for a dangling one, so the link itself is
    // checked separately: its target is gone, the link is not.
    QVERIFY(QFileInfo(work() + QStringLiteral("/m.csv")).isSymLink());
}

void TestDataSetFiles::keepGoingPassesOverUnreadableBitmaps_data()
{
    QTest::addColumn<QByteArray>("badBytes"); // for digits 2 and 7; empty for none
    QTest::addColumn<bool>("oneMissing");     // digit 8
    QTest::addColumn<int>("exitCode");

    QTest::newRow("not a bitmap, one missing") << QByteArray("BM this is no bitmap") << true << 3;
    QTest::newRow("cut short") << readAll(sampleDigitPath(2)).left(500) << false << 3;
    QTest::newRow("over the size limit") << oversizedBitmap() << false << 3;
    QTest::newRow("only a missing one") << QByteArray() << true << 3;
    QTest::newRow("nothing wrong") << QByteArray() << false << 0;
}

// With --keep-going a bitmap that cannot be read is named with its reason, makes no line and
// the run goes on; a summary closes the run, and its status, 3, says that the data set has gaps,
// as for a missing bitmap.
void TestDataSetFiles::keepGoingPassesOverUnreadableBitmaps()
{
    QFETCH(QByteArray, badBytes);
    QFETCH(bool, oneMissing);
    QFETCH(int, exitCode);

    const QString folder = root() + QStringLiteral("/f");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeRectangleDigits(folder, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    QList<int> made{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    if (!badBytes.isEmpty()) {
        QVERIFY(writeAll(digitPath(folder, 2), badBytes) && writeAll(digitPath(folder, 7), badBytes));
        made.removeOne(2);
        made.removeOne(7);
    }
    if (oneMissing) {
        QVERIFY(QFile::remove(digitPath(folder, 8)));
        made.removeOne(8);
    }

    const BatchResult result = runBatch(work(), {QStringLiteral("--keep-going"), QStringLiteral("--manifest"),
                                                 QStringLiteral("m.csv"), folder});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exitCode);

    QStringList expectedLog;
    QStringList expectedData;
    for (int digit = 0; digit <= 9; ++digit) {
        if (made.contains(digit)) {
            expectedLog += rectangleDigitLog(digit);
            expectedData += rectangleDigitLine(digit);
        } else {
            expectedLog += QStringLiteral("-- %1 --").arg(digit);
        }
    }
    const QStringList out = lines(result.out);
    QVERIFY2(out == expectedLog, qPrintable(firstDifference(out, expectedLog)));
    QCOMPARE(dataLines(readAll(work() + QStringLiteral("/test.data"))), expectedData);

    const QStringList err = lines(result.err);
    const int failed = badBytes.isEmpty() ? 0 : 2;
    QCOMPARE(err.size(), failed + (oneMissing ? 1 : 0) + 1);
    for (int i = 0; i < failed; ++i) {
        const QString prefix =
            QStringLiteral("digitprep-batch: cannot read %1: ").arg(digitPath(folder, i == 0 ? 2 : 7));
        QVERIFY2(err[i].startsWith(prefix) && err[i].size() > prefix.size(), qPrintable(err[i]));
    }
    if (oneMissing)
        QCOMPARE(err[failed], missingMessage(folder, 8));
    QCOMPARE(err.last(),
             kSummaryPrefix
                 + QStringLiteral("%1 bitmaps failed, %2 missing").arg(failed).arg(oneMissing ? 1 : 0));

    const QStringList rows =
        QString::fromUtf8(readAll(work() + QStringLiteral("/m.csv"))).split(QStringLiteral("\r\n"));
    QCOMPARE(rows.size(), 12);
    for (int i = 0; i < failed; ++i) {
        const QString reason = err[i].mid(err[i].indexOf(QStringLiteral(".bmp: ")) + 6);
        QCOMPARE(rows[1 + (i == 0 ? 2 : 7)], QStringLiteral(",%1,%2,%3,failed,%4,,,,,,,f,")
                                                 .arg(folder)
                                                 .arg(i == 0 ? 2 : 7)
                                                 .arg(digitPath(folder, i == 0 ? 2 : 7), reason));
    }
}

// -o names the data file: it is deleted first and written there, and ./test.data is left alone.
void TestDataSetFiles::keepGoingEndsOnAnErrorThatEndsTheRun_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message"); // FOLDER stands for the digits' folder
    QTest::newRow("a 16 x 16 file that cannot be written")
        << QStringList() << QStringLiteral("cannot write FOLDER/16x16-3.bmp: ");
    QTest::newRow("a data file that cannot be written")
        << args({"-o", "absent/set.data"}) << QStringLiteral("cannot write absent/set.data: ");
}

// --keep-going passes over bitmaps, not over the run's own failures: one that ends the run still
// exits with 1, after what was done before it, and with no summary.
void TestDataSetFiles::keepGoingEndsOnAnErrorThatEndsTheRun()
{
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    const QString folder = root() + QStringLiteral("/f");
    QVERIFY(QDir().mkpath(folder) && writeRectangleDigits(folder, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    QVERIFY(writeAll(digitPath(folder, 1), "BM this is no bitmap"));
    QVERIFY(QDir().mkpath(gridImagePath(folder, 3)));

    const BatchResult result =
        runBatch(work(), QStringList{QStringLiteral("--quiet"), QStringLiteral("--keep-going")} + options
                             + QStringList{folder});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 1);
    const QString last = lines(result.err).last();
    QVERIFY2(last.startsWith(kSummaryPrefix + QString(message).replace(QStringLiteral("FOLDER"), folder)),
             qPrintable(last));
}

// -o names the data file: it is deleted first and written there, and ./test.data is left alone.
void TestDataSetFiles::outputNamesTheDataFile()
{
    const QString folder = root() + QStringLiteral("/f");
    QVERIFY(QDir().mkpath(folder) && writeRectangleDigits(folder, {1, 2}));
    QVERIFY(QDir(work()).mkpath(QStringLiteral("sets")));
    // Both files exist beforehand with different content, so the test can tell which one the run
    // deleted and which one it left alone.
    QVERIFY(writeAll(work() + QStringLiteral("/test.data"), "an earlier data set\r\n"));
    QVERIFY(writeAll(work() + QStringLiteral("/sets/one.data"), "an earlier run of this one\r\n"));

    // The second pass finds the two lines of the first in sets/one.data. If the file were not
    // deleted at the start, four lines would be there instead of two.
    for (const QString &option : {QStringLiteral("-o"), QStringLiteral("--output")}) {
        const BatchResult result =
            runBatch(work(), {QStringLiteral("--quiet"), option, QStringLiteral("sets/one.data"), folder});
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 3);
        QCOMPARE(dataLines(readAll(work() + QStringLiteral("/sets/one.data"))), rectangleDigitLines(1, 2));
        QCOMPARE(readAll(work() + QStringLiteral("/test.data")), QByteArray("an earlier data set\r\n"));
    }

    // A run that makes no line leaves no data file: the earlier one is gone, as ./test.data is.
    QVERIFY(QFile::remove(digitPath(folder, 1)) && QFile::remove(digitPath(folder, 2)));
    // Here the file name is joined directly to -o, the third way of writing the option. All ten
    // bitmaps are missing now, so no line is made.
    const BatchResult empty =
        runBatch(work(), {QStringLiteral("--quiet"), QStringLiteral("-osets/one.data"), folder});
    QCOMPARE(empty.exitCode, 3);
    QVERIFY(!QFileInfo::exists(work() + QStringLiteral("/sets/one.data")));
}

// The lock is the data file's folder's, not the working directory's.
void TestDataSetFiles::lockIsTakenOnTheDataFilesFolder()
{
    const QString folder = root() + QStringLiteral("/f");
    QVERIFY(QDir().mkpath(folder) && writeRectangleDigits(folder, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    QVERIFY(QDir(work()).mkpath(QStringLiteral("sets")));
    // The test process itself holds the lock until the end of this function, so the refusals below
    // must name its own process id. All three runs have to happen while this object lives.
    const digitprep::RunLock held(work() + QStringLiteral("/sets"));
    QVERIFY(held.isHeld());

    const BatchResult refused = runBatch(work(), {QStringLiteral("--quiet"), QStringLiteral("-o"),
                                                  QStringLiteral("sets/one.data"), folder});
    QVERIFY(refused.finished);
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(lines(refused.err), QStringList{QStringLiteral("digitprep-batch: sets/one.data is in use by "
                                                            "another run (process %1)")
                                                 .arg(QCoreApplication::applicationPid())});
    QVERIFY(!QFileInfo::exists(work() + QStringLiteral("/sets/one.data")));

    // A data file that is a link is written where the link leads: that folder's lock counts too.
    QVERIFY(QFile::link(QStringLiteral("sets/one.data"), work() + QStringLiteral("/linked.data")));
    const BatchResult linked = runBatch(work(), {QStringLiteral("--quiet"), QStringLiteral("-o"),
                                                 QStringLiteral("linked.data"), folder});
    QCOMPARE(linked.exitCode, 1);
    QCOMPARE(lines(linked.err),
             QStringList{QStringLiteral("digitprep-batch: linked.data is in use by another run (process %1)")
                             .arg(QCoreApplication::applicationPid())});
    QVERIFY(!QFileInfo::exists(work() + QStringLiteral("/sets/one.data")));
    QVERIFY(QFile::remove(work() + QStringLiteral("/linked.data")));

    // The working directory is free, and so is a data file in it.
    const BatchResult elsewhere =
        runBatch(work() + QStringLiteral("/sets"), {QStringLiteral("--quiet"), QStringLiteral("-o"),
                                                    work() + QStringLiteral("/one.data"), folder});
    QCOMPARE(elsewhere.exitCode, 0);
    QCOMPARE(dataLines(readAll(work() + QStringLiteral("/one.data"))), rectangleDigitLines(0, 9));
}

void TestDataSetFiles::picturesGoElsewhereOrNowhere_data()
{
    // The folder names in the options are relative to the run's working directory, since work()
    // has no directory for this row yet. The second column says whether numbered files are
    // expected at all.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("numbered");

    QTest::newRow("--pictures-to, the folder made") << args({"--pictures-to", "pics"}) << true;
    QTest::newRow("--pictures-to=, an existing folder") << args({"--pictures-to=."}) << true;
    QTest::newRow("--no-pictures") << args({"--no-pictures"}) << false;
}

// The 16 x 16 files go to the folder named, numbered in run order with the digit, the same bytes
// as beside the bitmaps; or nowhere. Either way nothing is written among the inputs.
void TestDataSetFiles::picturesGoElsewhereOrNowhere()
{
    QFETCH(QStringList, options);
    QFETCH(bool, numbered);

    QStringList folders;
    for (int i = 0; i < 2; ++i) {
        folders.append(root() + QStringLiteral("/f%1").arg(i));
        QVERIFY(QDir().mkpath(folders.last()));
        for (int digit = 0; digit <= 9; ++digit)
            QVERIFY(digit == 3 || QFile::copy(sampleDigitPath(digit), digitPath(folders.last(), digit)));
    }
    const QByteArray inputs = treeContents(root());
    const BatchResult result = runBatch(work(), QStringList{QStringLiteral("--quiet")} + options + folders);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 3);
    QCOMPARE(treeContents(root()), inputs);
    QCOMPARE(dataLines(readAll(work() + QStringLiteral("/test.data"))).size(), 18);

    // The same run with the pictures beside the bitmaps, to compare with.
    QTemporaryDir besideWork;
    QVERIFY(runBatch(besideWork.path(), QStringList{QStringLiteral("--quiet")} + folders).exitCode == 3);
    const QString pictures =
        options.first() == QLatin1String("--pictures-to") ? work() + QStringLiteral("/pics") : work();
    // Named after the samples' numbers, which the missing bitmaps do not take.
    QStringList expectedNames;
    for (int i = 0, sample = 0; i < 20; ++i) {
        const int digit = i % 10;
        if (digit != 3) {
            const QString name =
                QStringLiteral("%1-%2.bmp").arg(++sample, 2, 10, QLatin1Char('0')).arg(digit);
            expectedNames.append(name);
            if (numbered)
                QVERIFY2(readAll(pictures + QLatin1Char('/') + name)
                             == readAll(gridImagePath(folders[i / 10], digit)),
                         qPrintable(name));
        }
    }
    const QStringList found = QDir(pictures).entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name);
    QCOMPARE(found, numbered ? expectedNames : QStringList());
}

// A data set that may not be written is read: the run goes through with its pictures elsewhere.
// Root may write anything, so for root the run is made as user nobody.
void TestDataSetFiles::readOnlyInputsAreOnlyRead()
{
    const QString folder = root() + QStringLiteral("/f");
    QVERIFY(QDir().mkpath(folder));
    for (int digit = 0; digit <= 9; ++digit)
        QVERIFY(QFile::copy(sampleDigitPath(digit), digitPath(folder, digit)));
    const QString tree = writeOddClassTree(QStringLiteral("tree"));
    QVERIFY(QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a-w"), root()})
            == 0);
    const auto writable = qScopeGuard([this] {
        QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+w"), root()});
    });
    std::function<void()> asUser;
    if (::geteuid() == 0) {
        QVERIFY(::chmod(QFile::encodeName(root()).constData(), 0555) == 0);
        QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("65534:65534"), work()}), 0);
        QVERIFY(QFileInfo(QFileInfo(work()).path()).permission(QFile::ExeOther));
        asUser = [] {
            constexpr uid_t kNobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(126);
        };
    }
    const QByteArray inputs = treeContents(root());

    // Without a place for its pictures the folder run fails at the first one, as it always has.
    const BatchResult beside = runBatch(work(), {QStringLiteral("--quiet"), folder}, batchProgram(),
                                        QProcess::SeparateChannels, asUser);
    QCOMPARE(beside.exitCode, 1);
    QVERIFY2(beside.err.contains("cannot write " + QFile::encodeName(gridImagePath(folder, 0))),
             beside.err.constData());

    for (const QStringList &pictures : {args({"--pictures-to", "pics"}), args({"--no-pictures"})}) {
        const BatchResult result =
            runBatch(work(),
                     QStringList{QStringLiteral("--quiet"), QStringLiteral("--keep-going")} + pictures
                         + QStringList{folder, QStringLiteral("--class-folders"), tree},
                     batchProgram(), QProcess::SeparateChannels, asUser);
        QVERIFY(result.finished);
        QVERIFY2(result.exitCode == 3 && lines(result.err).size() == 2, result.err.constData());
        QCOMPARE(lines(result.err).last(), kSummaryPrefix + QStringLiteral("1 bitmap failed, 0 missing"));
        QCOMPARE(dataLines(readAll(work() + QStringLiteral("/test.data"))).size(), 10 + 40);
    }
    QCOMPARE(QDir(work() + QStringLiteral("/pics")).entryList(QDir::Files).size(), 50);
    QCOMPARE(treeContents(root()), inputs);
}

// Every entry of ROOT/0 to ROOT/9, class by class, sorted by the bytes of its name, labelled by
// its folder, those without the input suffix in their place as skipped rows; the roots and plain
// folders in the order given, a root's final "/" not doubled. Nothing is written into a class
// tree.
void TestDataSetFiles::classFoldersAreSortedByBytesAndLabelledByFolder()
{
    const QString tree = root() + QStringLiteral("/tree");
    const QStringList names{QStringLiteral("é.bmp"),   QStringLiteral("b.bmp"), QStringLiteral("10.bmp"),
                            QStringLiteral("a b.bmp"), QStringLiteral("9.bmp"), QStringLiteral("B.bmp")};
    const QStringList sorted{QStringLiteral("10.bmp"),  QStringLiteral("9.bmp"),
                             QStringLiteral("B.bmp"),   QStringLiteral("a b.bmp"),
                             QStringLiteral("b.bmp"),   QStringLiteral("notes.txt"),
                             QStringLiteral("sub.bmp"), QStringLiteral("upper.BMP"),
                             QStringLiteral("é.bmp")};
    const QStringList entries{QStringLiteral("notes.txt"), QStringLiteral("only.bmp"),
                              QStringLiteral("sub.bmp"), QStringLiteral("upper.BMP")};
    for (int digit = 0; digit <= 9; ++digit) {
        const QString folder = tree + QLatin1Char('/') + QString::number(digit);
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub.bmp")));
        // Class 5 is empty; class 7 holds a name of each kind.
        if (digit == 5)
            continue;
        for (const QString &name : digit == 7 ? names : QStringList{QStringLiteral("only.bmp")})
            QVERIFY(writeRectangleDigit(folder, digit)
                    && QFile::rename(digitPath(folder, digit), folder + QLatin1Char('/') + name));
        QVERIFY(writeAll(folder + QStringLiteral("/notes.txt"), "not a digit"));
        QVERIFY(QFile::copy(sampleDigitPath(digit), folder + QStringLiteral("/upper.BMP")));
    }
    const QString plain = root() + QStringLiteral("/plain");
    QVERIFY(QDir().mkpath(plain) && writeRectangleDigits(plain, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    const QByteArray inputs = treeContents(tree);

    // The suffix is matched exactly, so upper.BMP is skipped too.
    const BatchResult result =
        runBatch(work(),
                 {QStringLiteral("--quiet"), QStringLiteral("--input-suffix=.bmp"),
                  QStringLiteral("--manifest"), QStringLiteral("m.csv"), QStringLiteral("--class-folders"),
                  tree, plain, QStringLiteral("--class-folders=") + tree + QLatin1Char('/')});
    QVERIFY(result.finished);
    QVERIFY2(result.exitCode == 0, result.err.constData());
    QCOMPARE(lines(result.err),
             QStringList{kSummaryPrefix + QStringLiteral("0 bitmaps failed, 0 missing, 56 skipped")});
    QCOMPARE(treeContents(tree), inputs);

    QStringList expectedFiles;
    QStringList expectedData;
    const auto addTree = [&] {
        for (int digit = 0; digit <= 9; ++digit) {
            const QStringList names = digit == 5   ? QStringList{QStringLiteral("sub.bmp")}
                                      : digit == 7 ? sorted
                                                   : entries;
            for (const QString &name : names) {
                expectedFiles.append(QStringLiteral("%1/%2,%3").arg(tree).arg(digit).arg(digit)
                                     + QLatin1Char(',') + tree + QStringLiteral("/%1/").arg(digit) + name);
                if (name.endsWith(QLatin1String(".bmp")) && name != QLatin1String("sub.bmp"))
                    expectedData.append(rectangleDigitLine(digit));
            }
        }
    };
    addTree();
    for (int digit = 0; digit <= 9; ++digit) {
        expectedFiles.append(QStringLiteral("%1,%2,%3").arg(plain).arg(digit).arg(digitPath(plain, digit)));
        expectedData.append(rectangleDigitLine(digit));
    }
    addTree();

    QStringList files;
    const QStringList rows =
        QString::fromUtf8(readAll(work() + QStringLiteral("/m.csv"))).split(QStringLiteral("\r\n"));
    for (const QString &row : rows.mid(1, rows.size() - 2))
        files.append(row.section(QLatin1Char(','), 1, 3));
    QVERIFY2(files == expectedFiles, qPrintable(firstDifference(files, expectedFiles)));
    QCOMPARE(dataLines(readAll(work() + QStringLiteral("/test.data"))), expectedData);
}

// Without --input-suffix a class tree gives a line for every image of every format and case; a
// file named otherwise, a hidden one and a folder are skipped rows that change no exit status; an
// empty image and a FIFO fail in their place; a class folder that is not there is named and
// counted as missing, and the rest runs.
void TestDataSetFiles::classTreeReadsEveryImageAndRecordsTheRest()
{
    const QString tree = root() + QStringLiteral("/tree");
    for (int digit = 0; digit <= 9; ++digit)
        QVERIFY(digit == 4 || (QDir().mkpath(tree + QStringLiteral("/%1").arg(digit)) && digit == 0)
                || writeRectangleDigit(tree + QStringLiteral("/%1").arg(digit), digit));
    const QString zero = tree + QStringLiteral("/0/");
    QVERIFY(writeRectangleDigitAs(zero + QStringLiteral("d.png"), 0, "PNG"));
    QVERIFY(writeRectangleDigitAs(zero + QStringLiteral("e.jpg"), 0, "JPEG"));
    QVERIFY(writeRectangleDigitAs(zero + QStringLiteral("f.TIF"), 0, "TIFF"));
    QVERIFY(writeRectangleDigitAs(zero + QStringLiteral("g.bmp"), 0, "BMP"));
    QVERIFY(QFile::copy(zero + QStringLiteral("d.png"), zero + QStringLiteral("._d.png")));
    QVERIFY(writeAll(zero + QStringLiteral(".DS_Store"), "junk"));
    QVERIFY(writeAll(zero + QStringLiteral("Thumbs.db"), "junk"));
    QVERIFY(writeAll(zero + QStringLiteral("notes.txt"), "junk"));
    QVERIFY(writeAll(zero + QStringLiteral("empty.png"), ""));
    QVERIFY(QDir().mkpath(zero + QStringLiteral("sub.png")));
    QVERIFY(QFile::link(QStringLiteral("../1"), zero + QStringLiteral("link")));
    QVERIFY(::mkfifo(QFile::encodeName(zero + QStringLiteral("pipe")).constData(), 0600) == 0);

    const BatchResult result =
        runBatch(work(), {QStringLiteral("--quiet"), QStringLiteral("--keep-going"),
                          QStringLiteral("--manifest=m.csv"), QStringLiteral("--class-folders"), tree});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 3);
    const QStringList err = lines(result.err);
    QCOMPARE(err.size(), 5);
    QVERIFY2(err[0].startsWith(kSummaryPrefix + QStringLiteral("cannot read %1empty.png: ").arg(zero)),
             qPrintable(err[0]));
    QCOMPARE(err.mid(1),
             QStringList({kSummaryPrefix
                              + QStringLiteral("cannot read %1pipe: a FIFO, not a "
                                               "regular file")
                                    .arg(zero),
                          tree + QStringLiteral("/4 NOT FOUND!"),
                          kSummaryPrefix + tree + QStringLiteral("/4: no such folder"),
                          kSummaryPrefix + QStringLiteral("2 bitmaps failed, 1 missing, 6 skipped")}));

    const QString otherName = QStringLiteral("its name does not end in an image suffix (.bmp, .png, .jpg, "
                                             ".jpeg, .tif or .tiff, in any case)");
    const QString dot = QStringLiteral("its name starts with a dot");
    // Class 0's entries in the order of their bytes: what each became, and why.
    const QList<QPair<QString, QString>> expectedZero{
        {QStringLiteral(".DS_Store"), QStringLiteral("skipped,") + dot},
        {QStringLiteral("._d.png"), QStringLiteral("skipped,") + dot},
        {QStringLiteral("Thumbs.db"), QStringLiteral("skipped,\"") + otherName + QLatin1Char('"')},
        {QStringLiteral("d.png"), QStringLiteral("ok,")},
        {QStringLiteral("e.jpg"), QStringLiteral("ok,")},
        {QStringLiteral("empty.png"), QStringLiteral("failed,")},
        {QStringLiteral("f.TIF"), QStringLiteral("ok,")},
        {QStringLiteral("g.bmp"), QStringLiteral("ok,")},
        {QStringLiteral("link"), QStringLiteral("skipped,a link to a folder")},
        {QStringLiteral("notes.txt"), QStringLiteral("skipped,\"") + otherName + QLatin1Char('"')},
        {QStringLiteral("pipe"), QStringLiteral("failed,\"a FIFO, not a regular file\"")},
        {QStringLiteral("sub.png"), QStringLiteral("skipped,a folder")},
    };
    QStringList rows =
        QString::fromUtf8(readAll(work() + QStringLiteral("/m.csv"))).split(QStringLiteral("\r\n"));
    QCOMPARE(rows.size(), 1 + expectedZero.size() + 9 + 1);
    for (qsizetype i = 0; i < expectedZero.size(); ++i) {
        const QString &row = rows[1 + i];
        const QString start = QStringLiteral("%1/0,0,%2%3,").arg(tree, zero, expectedZero[i].first);
        QVERIFY2(row.section(QLatin1Char(','), 1).startsWith(start), qPrintable(row));
        const QString rest = row.mid(row.indexOf(start) + start.size());
        QVERIFY2(rest.startsWith(expectedZero[i].second), qPrintable(row));
        // Only a row that made a line has a line number.
        QCOMPARE(row.startsWith(QLatin1Char(',')), !expectedZero[i].second.startsWith(QLatin1String("ok")));
    }
    QCOMPARE(rows[1 + expectedZero.size() + 3], QStringLiteral(",%1/4,4,%1/4,missing,,,,,,,,4,").arg(tree));
    // Four images of class 0, one of each other class there.
    QStringList data = dataLines(readAll(work() + QStringLiteral("/test.data")));
    QCOMPARE(data.size(), 4 + 8);
    // The JPEG's edges are blurred by its compression.
    QVERIFY(data[1].endsWith(oneHotLabel(0)));
    data.removeAt(1);
    QCOMPARE(data,
             QStringList(3, rectangleDigitLine(0)) + rectangleDigitLines(1, 3) + rectangleDigitLines(5, 9));
}

// A class folder's samples fill rows of ten on the sheet, each row led by its first sample's
// number: the cell c places right of label N shows data line N + c. A folder of digits keeps its
// row, cell by digit, led by its number in the run.
void TestDataSetFiles::classTreeSheetLeadsEachCellToItsLine()
{
    using digitprep::DataSetSheet;
    const QString plain = root() + QStringLiteral("/plain");
    QVERIFY(QDir().mkpath(plain) && writeRectangleDigits(plain, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    const QString tree = root() + QStringLiteral("/tree");
    for (int digit = 0; digit <= 9; ++digit)
        QVERIFY(QDir().mkpath(tree + QStringLiteral("/%1").arg(digit)));
    // 23 samples of a 2, each with white blocks across it that spell its number in binary, so that
    // no two grids are alike.
    for (int file = 0; file < 23; ++file) {
        QImage picture(40, 50, QImage::Format_RGB888);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.fillRect(rectangleInk(2), Qt::black);
        for (int bit = 0; bit < 5; ++bit)
            if (file >> bit & 1)
                painter.fillRect(QRect(4 + 4 * bit, 10, 4, 20), Qt::white);
        painter.end();
        QVERIFY(picture.save(tree + QStringLiteral("/2/f%1.bmp").arg(file, 2, 10, QLatin1Char('0')), "BMP"));
    }
    QVERIFY(writeAll(tree + QStringLiteral("/5/a broken.bmp"), "BM no bitmap"));
    QVERIFY(writeRectangleDigit(tree + QStringLiteral("/5"), 5));
    QVERIFY(writeAll(tree + QStringLiteral("/5/notes.txt"), "junk"));

    const BatchResult result =
        runBatch(work(), {QStringLiteral("--quiet"), QStringLiteral("--keep-going"),
                          QStringLiteral("--sheet=s.png"), plain, QStringLiteral("--class-folders"), tree});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 3);
    const QStringList data = dataLines(readAll(work() + QStringLiteral("/test.data")));
    QCOMPARE(data.size(), 10 + 23 + 1);
    QCOMPARE(QSet<QString>(data.begin() + 10, data.begin() + 33).size(), 23);

    // Each row's label, folder and the samples its cells show.
    struct Row
    {
        qint64 number;
        QString folder;
        QList<int> lines; // from 1; -1 for a cell left grey
    };
    const QList<int> grey(7, -1);
    const QList<Row> rows{{1, plain, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                          {11, tree + QStringLiteral("/2"), {11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
                          {21, tree + QStringLiteral("/2"), {21, 22, 23, 24, 25, 26, 27, 28, 29, 30}},
                          {31, tree + QStringLiteral("/2"), QList<int>{31, 32, 33} + grey},
                          {34, tree + QStringLiteral("/5"), QList<int>{34, -1, -1} + grey}};
    const QImage sheet(work() + QStringLiteral("/s.png"));
    QCOMPARE(sheet.height(), int(rows.size()) * DataSetSheet::kPitch + 1);
    for (int r = 0; r < rows.size(); ++r) {
        const int top = r * DataSetSheet::kPitch + 1;
        const QImage label = DataSetSheet::label(rows[r].number, rows[r].folder);
        QVERIFY2(sheet.copy(1, top, label.width(), label.height()).convertToFormat(label.format()) == label,
                 qPrintable(QStringLiteral("the label of row %1").arg(r)));
        for (int c = 0; c < DataSetSheet::kDigits; ++c) {
            const int line = rows[r].lines[c];
            const QStringList fields = line > 0 ? data[line - 1].split(QLatin1Char(' ')) : QStringList();
            const int left = DataSetSheet::kCellsLeft + c * DataSetSheet::kPitch + 1;
            for (int y = 0; y < DataSetSheet::kCellPixels; ++y)
                for (int x = 0; x < DataSetSheet::kCellPixels; ++x) {
                    const int expected = line < 0 ? DataSetSheet::kFrameGrey
                                         : fields[(y / 2) * 16 + x / 2] == QLatin1String("1.0000") ? 0
                                                                                                   : 255;
                    if (qGray(sheet.pixel(left + x, top + y)) != expected)
                        QFAIL(qPrintable(
                            QStringLiteral("row %1, cell %2, pixel (%3, %4)").arg(r).arg(c).arg(x).arg(y)));
                }
        }
    }
}

void TestDataSetFiles::heldOutGroupsNeverLeak_data()
{
    QTest::addColumn<QStringList>("group");  // --group and its pattern, if given
    QTest::addColumn<QString>("folderName"); // "%1" for the writer's number, "%2" for a or b
    QTest::newRow("by folder") << QStringList() << QStringLiteral("w%1%2");
    QTest::newRow("by a pattern, two folders a writer")
        << args({"--group", "/scan-(w[0-9]+)-"}) << QStringLiteral("scan-w%1-%2");
}

// Seen from the held-out hash alone (the first eight bytes of SHA-256 of the group's name,
// big-endian, modulo 10000, below 20 x 100): a group's samples all go to one side, about a fifth
// of the groups to the held-out file, the same ones when half the groups are left out, and every
// byte the same for one thread and eight.
void TestDataSetFiles::heldOutGroupsNeverLeak()
{
    QFETCH(QStringList, group);
    QFETCH(QString, folderName);
    const bool byPattern = !group.isEmpty();
    QStringList all;
    const int writers = 300;
    for (int writer = 0; writer < writers; ++writer)
        for (const char *take : {"a", "b"}) {
            if (!byPattern && take[0] == 'b')
                continue;
            const QString folder =
                root() + QLatin1Char('/')
                + folderName.arg(writer, 3, 10, QLatin1Char('0')).arg(QLatin1String(byPattern ? take : ""));
            QVERIFY(QDir().mkpath(folder) && writeRectangleDigits(folder, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
            all.append(folder);
        }
    const auto groupOf = [&](const QString &folder) {
        const QString name = folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1);
        return byPattern ? name.section(QLatin1Char('-'), 1, 1) : name;
    };
    const auto heldOut = [](const QString &name) {
        const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256);
        quint64 number = 0;
        for (int i = 0; i < 8; ++i)
            number = number << 8 | quint8(digest[i]);
        return number % 10000 < 2000;
    };
    const QStringList options = group
                                + args({"--quiet", "--test-share", "20", "--test-output", "held.data",
                                        "--manifest", "m.csv", "--npy", "d", "--no-pictures"});

    QByteArray reference;
    for (const QString &jobs : {QStringLiteral("1"), QStringLiteral("8")}) {
        QTemporaryDir run;
        const BatchResult result =
            runBatch(run.path(), QStringList{QStringLiteral("-j"), jobs} + options + all);
        QVERIFY2(result.finished && result.exitCode == 0, result.err.constData());
        const QByteArray everything = treeContents(run.path());
        if (reference.isEmpty())
            reference = everything;
        QVERIFY2(everything == reference, qPrintable(jobs));
        if (jobs != QLatin1String("1"))
            continue;

        QSet<QString> groups;
        QSet<QString> held;
        qint64 heldSamples = 0;
        const QStringList rows =
            QString::fromUtf8(readAll(run.path() + QStringLiteral("/m.csv"))).split(QStringLiteral("\r\n"));
        for (const QString &row : rows.mid(1, rows.size() - 2)) {
            const QStringList fields = row.split(QLatin1Char(','));
            const QString name = groupOf(fields[1]);
            QCOMPARE(fields[fields.size() - 2], name);
            QCOMPARE(fields.last(), heldOut(name) ? QStringLiteral("test") : QStringLiteral("train"));
            groups.insert(name);
            if (heldOut(name)) {
                held.insert(name);
                // Its line in the held-out file.
                QCOMPARE(fields[0].toLongLong(), ++heldSamples);
            }
        }
        QCOMPARE(groups.size(), writers);
        QVERIFY2(held.size() >= writers * 15 / 100 && held.size() <= writers * 25 / 100,
                 qPrintable(QString::number(held.size())));
        QCOMPARE(dataLines(readAll(run.path() + QStringLiteral("/held.data"))).size(), heldSamples);
        QCOMPARE(dataLines(readAll(run.path() + QStringLiteral("/test.data"))).size(),
                 10 * all.size() - heldSamples);
        QVERIFY(readNpy(readAll(run.path() + QStringLiteral("/d-test-y.npy")))
                    .header.contains(QStringLiteral("'shape': (%1,)").arg(heldSamples).toLatin1()));
    }

    // A share that holds no group out still leaves its file, empty, beside empty arrays.
    {
        QTemporaryDir none;
        QVERIFY(runBatch(none.path(), group
                                          + args({"--quiet", "--test-share", "0", "--test-output",
                                                  "held.data", "--npy", "d", "--no-pictures"})
                                          + all.mid(0, 2))
                    .exitCode
                == 0);
        QVERIFY(QFileInfo(none.path() + QStringLiteral("/held.data")).isFile());
        QCOMPARE(readAll(none.path() + QStringLiteral("/held.data")), QByteArray());
        QVERIFY(
            readNpy(readAll(none.path() + QStringLiteral("/d-test-y.npy"))).header.contains("'shape': (0,)"));
    }

    // Half the groups: each of them on the side it was on.
    QStringList half;
    for (const QString &folder : std::as_const(all))
        if (groupOf(folder).mid(1).toInt() % 2 == 0)
            half.append(folder);
    QTemporaryDir run;
    QVERIFY(runBatch(run.path(), options + half).exitCode == 0);
    const QStringList rows =
        QString::fromUtf8(readAll(run.path() + QStringLiteral("/m.csv"))).split(QStringLiteral("\r\n"));
    QCOMPARE(rows.size(), 2 + 10 * half.size());
    for (const QString &row : rows.mid(1, rows.size() - 2))
        QCOMPARE(row.section(QLatin1Char(','), -1), heldOut(row.section(QLatin1Char(','), -2, -2))
                                                        ? QStringLiteral("test")
                                                        : QStringLiteral("train"));
}

// A path that --group's pattern does not match is a group of its own, named by the path, and
// counted at the end; the run goes on as for any other.
void TestDataSetFiles::pathsTheGroupPatternMissesAreGroupsOfTheirOwn()
{
    const QString scan = root() + QStringLiteral("/scan-w01-a");
    const QString odd = root() + QStringLiteral("/odd");
    QVERIFY(QDir().mkpath(scan) && writeRectangleDigits(scan, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    QVERIFY(QDir().mkpath(odd) && writeRectangleDigits(odd, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    const BatchResult result =
        runBatch(work(), {QStringLiteral("--quiet"), QStringLiteral("--group=/scan-(w[0-9]+)-"),
                          QStringLiteral("--manifest=m.csv"), scan, odd});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(lines(result.err), QStringList{kSummaryPrefix
                                            + QStringLiteral("10 paths matched no --group pattern; each is a "
                                                             "group of its own")});
    const QStringList rows =
        QString::fromUtf8(readAll(work() + QStringLiteral("/m.csv"))).split(QStringLiteral("\r\n"));
    for (int digit = 0; digit <= 9; ++digit) {
        QCOMPARE(rows[1 + digit].section(QLatin1Char(','), -2), QStringLiteral("w01,train"));
        QCOMPARE(rows[11 + digit].section(QLatin1Char(','), -2),
                 digitPath(odd, digit) + QStringLiteral(",train"));
    }
}

void TestDataSetFiles::oneNumberPerSample_data()
{
    QTest::addColumn<QString>("jobs");
    QTest::newRow("one thread") << QStringLiteral("1");
    QTest::newRow("four threads") << QStringLiteral("4");
}

// Every sample has one number, its place among those the run wrote: the manifest's sample
// column, the name of its picture and its data line agree, whatever failed, was missing or was
// skipped before it, and rows that made no sample have no number.
void TestDataSetFiles::oneNumberPerSample()
{
    QFETCH(QString, jobs);
    const QString tree = root() + QStringLiteral("/tree");
    for (int digit = 0; digit <= 9; ++digit) {
        const QString folder = tree + QStringLiteral("/%1").arg(digit);
        QVERIFY(QDir().mkpath(folder) && writeRectangleDigit(folder, digit));
        QVERIFY(writeAll(folder + QStringLiteral("/broken.bmp"), "BM no bitmap"));
        QVERIFY(writeAll(folder + QStringLiteral("/notes.txt"), "junk"));
    }
    const BatchResult result =
        runBatch(work(), {QStringLiteral("-j"), jobs, QStringLiteral("--quiet"),
                          QStringLiteral("--keep-going"), QStringLiteral("--manifest=m.csv"),
                          QStringLiteral("--pictures-to=pics"), QStringLiteral("--class-folders"), tree});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 3);

    QStringList rows =
        QString::fromUtf8(readAll(work() + QStringLiteral("/m.csv"))).split(QStringLiteral("\r\n"));
    QCOMPARE(rows.size(), 1 + 30 + 1);
    QStringList expectedPictures;
    const qsizetype sampleColumn = rows[0].split(QLatin1Char(',')).indexOf(QStringLiteral("sample"));
    for (int digit = 0; digit <= 9; ++digit) {
        for (int entry = 0; entry < 3; ++entry) {
            // Counted from the end, as a reason may hold commas.
            const QStringList fields = rows[1 + 3 * digit + entry].split(QLatin1Char(','));
            const QString sample =
                fields[fields.size() - (rows[0].count(QLatin1Char(',')) + 1 - sampleColumn)];
            // The broken file and the notes follow the bitmap in their class, by their names' bytes.
            if (entry > 0) {
                QVERIFY2(fields.first().isEmpty() && sample.isEmpty(),
                         qPrintable(fields.join(QLatin1Char(','))));
                continue;
            }
            QCOMPARE(fields.first(), QString::number(digit + 1));
            QCOMPARE(sample, QString::number(digit + 1));
            expectedPictures.append(
                QStringLiteral("%1-%2.bmp").arg(digit + 1, 2, 10, QLatin1Char('0')).arg(digit));
        }
    }
    QCOMPARE(QDir(work() + QStringLiteral("/pics")).entryList(QDir::Files, QDir::Name), expectedPictures);
    QCOMPARE(dataLines(readAll(work() + QStringLiteral("/test.data"))), rectangleDigitLines(0, 9));
}

void TestDataSetFiles::suffixListTakesTheFirstFileThere_data()
{
    QTest::addColumn<QString>("suffixes");
    // Digits 0 to 4: the file read, or the one named missing after a "!".
    QTest::addColumn<QStringList>("files");
    // The folder holds 0.bmp and 0.png, 1.png, 2.tif, 3.PNG, no 4 at all, and 5.bmp to 9.bmp.
    QTest::newRow("the list's order decides")
        << QStringLiteral(".bmp,.png") << args({"0.bmp", "1.png", "!2.bmp", "!3.bmp", "!4.bmp"});
    QTest::newRow("the other order") << QStringLiteral(".png,.bmp")
                                     << args({"0.png", "1.png", "!2.png", "!3.png", "!4.png"});
    QTest::newRow("any: .bmp first, then every format, in lower or upper case")
        << QStringLiteral("any") << args({"0.bmp", "1.png", "2.tif", "3.PNG", "!4.bmp"});
}

// In a folder of digits, each digit is read from the first of the listed suffixes whose file is
// there; one with none is missing under the first suffix's name.
void TestDataSetFiles::suffixListTakesTheFirstFileThere()
{
    QFETCH(QString, suffixes);
    QFETCH(QStringList, files);
    const QString folder = root() + QStringLiteral("/f");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeRectangleDigit(folder, 0));
    QVERIFY(writeRectangleDigitAs(folder + QStringLiteral("/0.png"), 5, "PNG"));
    QVERIFY(writeRectangleDigitAs(folder + QStringLiteral("/1.png"), 1, "PNG"));
    QVERIFY(writeRectangleDigitAs(folder + QStringLiteral("/2.tif"), 2, "TIFF"));
    QVERIFY(writeRectangleDigitAs(folder + QStringLiteral("/3.PNG"), 3, "PNG"));
    for (int digit = 5; digit <= 9; ++digit)
        QVERIFY(writeRectangleDigit(folder, digit));

    const BatchResult result =
        runBatch(work(), {QStringLiteral("--quiet"), QStringLiteral("--manifest=m.csv"),
                          QStringLiteral("--input-suffix"), suffixes, folder});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 3);
    QStringList expectedRows;
    QStringList expectedMissing;
    for (int digit = 0; digit <= 9; ++digit) {
        const QString file = digit < files.size() ? files[digit] : QStringLiteral("%1.bmp").arg(digit);
        const bool found = !file.startsWith(QLatin1Char('!'));
        const QString path = folder + QLatin1Char('/') + file.mid(found ? 0 : 1);
        expectedRows.append(
            QStringLiteral("%1,%2").arg(path, found ? QStringLiteral("ok") : QStringLiteral("missing")));
        if (!found)
            expectedMissing.append(path + QStringLiteral(" NOT FOUND!"));
    }
    QStringList rows =
        QString::fromUtf8(readAll(work() + QStringLiteral("/m.csv"))).split(QStringLiteral("\r\n"));
    QStringList fileAndStatus;
    for (const QString &row : rows.mid(1, rows.size() - 2))
        fileAndStatus.append(row.section(QLatin1Char(','), 3, 4));
    QVERIFY2(fileAndStatus == expectedRows, qPrintable(firstDifference(fileAndStatus, expectedRows)));
    QCOMPARE(lines(result.err).filter(QStringLiteral(" NOT FOUND!")), expectedMissing);
}

void TestDataSetFiles::classFolderProblems_data()
{
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // "ROOT" stands for the tree

    QTest::newRow("no tree at all") << QStringLiteral("no tree") << QStringList() << 1
                                    << QStringLiteral(
                                           "digitprep-batch: cannot read ROOT: No such file or directory");
    QTest::newRow("a file in place of the tree")
        << QStringLiteral("file") << QStringList() << 1
        << QStringLiteral("digitprep-batch: cannot read ROOT: Not a directory");
    QTest::newRow("a file in place of a class folder")
        << QStringLiteral("file 4") << QStringList() << 1
        << QStringLiteral("digitprep-batch: cannot read ROOT/4: Not a directory");
    QTest::newRow("PNG files with --input-suffix .bmp")
        << QStringLiteral("png") << args({"--input-suffix", ".bmp"}) << 1
        << QStringLiteral(
               "digitprep-batch: ROOT holds no file ending in .bmp in ROOT/0 to ROOT/9; 10 end in .png: "
               "--input-suffix .png reads them");
    QTest::newRow("one PNG file with --input-suffix .bmp")
        << QStringLiteral("one png") << args({"--input-suffix", ".bmp"}) << 1
        << QStringLiteral(
               "digitprep-batch: ROOT holds no file ending in .bmp in ROOT/0 to ROOT/9; 1 ends in .png: "
               "--input-suffix .png reads it");
    QTest::newRow("every class empty")
        << QStringLiteral("empty") << QStringList() << 1
        << QStringLiteral("digitprep-batch: ROOT holds no file ending in an image suffix (.bmp, .png, .jpg, "
                          ".jpeg, .tif or .tiff, in any case) in ROOT/0 to ROOT/9");
    QTest::newRow("pictures into a class folder")
        << QString() << args({"--pictures-to", "ROOT/../tree/3/"}) << 2
        << QStringLiteral("digitprep-batch: --pictures-to ROOT/../tree/3/ would put the 16 x 16 files into "
                          "the class folder ROOT/3");
    QTest::newRow("pictures below a class folder")
        << QString() << args({"--pictures-to", "ROOT/3/sub"}) << 2
        << QStringLiteral(
               "digitprep-batch: --pictures-to ROOT/3/sub would put the 16 x 16 files into the class "
               "folder ROOT/3");
    QTest::newRow("a folder of digits that is a class folder, its pictures beside its bitmaps")
        << QString() << args({"ROOT/3"}) << 2
        << QStringLiteral("digitprep-batch: the 16 x 16 files of ROOT/3 would be saved into the class folder "
                          "ROOT/3 (give --pictures-to or --no-pictures)");
    QTest::newRow("a folder of digits through a link to a class folder")
        << QStringLiteral("link to 5") << args({"l5"}) << 2
        << QStringLiteral("digitprep-batch: the 16 x 16 files of l5 would be saved into the class folder "
                          "ROOT/5 (give --pictures-to or --no-pictures)");
    QTest::newRow("data file in a class folder")
        << QString() << args({"-o", "ROOT/3/y.bmp"}) << 2
        << QStringLiteral("digitprep-batch: -o ROOT/3/y.bmp would be written into the class folder ROOT/3");
    QTest::newRow("data file through a link to a class folder")
        << QStringLiteral("link to 5") << args({"-o", "l5/t.data"}) << 2
        << QStringLiteral("digitprep-batch: -o l5/t.data would be written into the class folder ROOT/5");
    QTest::newRow("manifest in a class folder")
        << QString() << args({"--manifest", "ROOT/0/x.bmp"}) << 2
        << QStringLiteral("digitprep-batch: --manifest ROOT/0/x.bmp would be written into the class folder "
                          "ROOT/0");
    QTest::newRow("NumPy files below a class folder, in a folder not made yet")
        << QString() << args({"--npy", "ROOT/9/sub/arrays"}) << 2
        << QStringLiteral("digitprep-batch: --npy ROOT/9/sub/arrays-x.npy would be written into the class "
                          "folder ROOT/9");
    QTest::newRow("with an empty root")
        << QString() << args({"--class-folders="}) << 2
        << QStringLiteral("digitprep-batch: option '--class-folders' needs a folder name");
}

// A tree that cannot be listed as asked, or that gives no file, ends the program before anything
// is written.
void TestDataSetFiles::classFolderProblems()
{
    QFETCH(QString, problem);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    const QString tree = root() + QStringLiteral("/tree");
    for (int digit = 0; digit <= 9; ++digit) {
        const QString folder = tree + QLatin1Char('/') + QString::number(digit);
        QVERIFY(QDir().mkpath(folder) && writeRectangleDigit(folder, digit));
    }
    if (problem == QLatin1String("file 4"))
        QVERIFY(QDir(tree + QStringLiteral("/4")).removeRecursively()
                && writeAll(tree + QStringLiteral("/4"), ""));
    if (problem == QLatin1String("no tree") || problem == QLatin1String("file"))
        QVERIFY(QDir(tree).removeRecursively());
    if (problem == QLatin1String("file"))
        QVERIFY(writeAll(tree, ""));
    if (problem == QLatin1String("link to 5"))
        QVERIFY(QFile::link(tree + QStringLiteral("/5"), work() + QStringLiteral("/l5")));
    for (int digit = 0; digit <= 9; ++digit) {
        const QString bitmap = digitPath(tree + QLatin1Char('/') + QString::number(digit), digit);
        if (problem == QLatin1String("png"))
            QVERIFY(QFile::rename(bitmap, bitmap.chopped(4) + QStringLiteral(".png")));
        if (problem == QLatin1String("empty") || (problem == QLatin1String("one png") && digit != 3))
            QVERIFY(QFile::remove(bitmap));
        if (problem == QLatin1String("one png") && digit == 3)
            QVERIFY(QFile::rename(bitmap, bitmap.chopped(4) + QStringLiteral(".png")));
    }
    QVERIFY(writeAll(work() + QStringLiteral("/test.data"), "kept\r\n"));

    options.replaceInStrings(QStringLiteral("ROOT"), tree);
    const BatchResult result =
        runBatch(work(), options + QStringList{QStringLiteral("--class-folders"), tree});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(lines(result.err).first(), QString(message).replace(QStringLiteral("ROOT"), tree));
    QVERIFY(result.out.isEmpty());
    QCOMPARE(readAll(work() + QStringLiteral("/test.data")), QByteArray("kept\r\n"));
    // Nothing was made among the inputs.
    for (int digit = 0; digit <= 9 && problem.isEmpty(); ++digit) {
        const QString folder = tree + QLatin1Char('/') + QString::number(digit);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("%1.bmp").arg(digit)});
    }
}

void TestDataSetFiles::classFileNotNamedInUtf8IsRefused_data()
{
    QTest::addColumn<bool>("keepGoing");
    QTest::newRow("the run ends there") << false;
    QTest::newRow("--keep-going") << true;
}

// A file whose name is not valid UTF-8 (a Latin-1 name from an old archive) cannot be named
// exactly in the log or the manifest: it fails as a bitmap that cannot be read, in its place, and
// --keep-going passes over it as over any such bitmap.
void TestDataSetFiles::classFileNotNamedInUtf8IsRefused()
{
    QFETCH(bool, keepGoing);
    const QString tree = root() + QStringLiteral("/tree");
    for (int digit = 0; digit <= 9; ++digit) {
        const QString folder = tree + QLatin1Char('/') + QString::number(digit);
        QVERIFY(QDir().mkpath(folder) && writeRectangleDigit(folder, digit));
    }
    // Made and removed through the system, as Qt would replace the byte that is not UTF-8.
    const QByteArray latin1Name = QFile::encodeName(tree + QStringLiteral("/2/")) + "caf\xe9.bmp";
    const auto removeLatin1Name = qScopeGuard([&latin1Name] { ::unlink(latin1Name.constData()); });
    {
        const QByteArray bytes = readAll(digitPath(tree + QStringLiteral("/2"), 2));
        const int fd = ::open(latin1Name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size()
                && ::close(fd) == 0);
    }

    QStringList arguments{QStringLiteral("--quiet"), QStringLiteral("--manifest"), QStringLiteral("m.csv"),
                          QStringLiteral("--class-folders"), tree};
    if (keepGoing)
        arguments.prepend(QStringLiteral("--keep-going"));
    const BatchResult result = runBatch(work(), arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, keepGoing ? 3 : 1);
    const QString shown = tree + QStringLiteral("/2/caf\uFFFD.bmp");
    QStringList expectedErr{
        QStringLiteral("digitprep-batch: cannot read %1: its name is not valid UTF-8").arg(shown)};
    if (keepGoing)
        expectedErr.append(kSummaryPrefix + QStringLiteral("1 bitmap failed, 0 missing"));
    QCOMPARE(lines(result.err), expectedErr);
    // The byte order puts 2.bmp before caf\xe9.bmp.
    QCOMPARE(dataLines(readAll(work() + QStringLiteral("/test.data"))),
             keepGoing ? rectangleDigitLines(0, 9) : rectangleDigitLines(0, 2));
    const QStringList rows =
        QString::fromUtf8(readAll(work() + QStringLiteral("/m.csv"))).split(QStringLiteral("\r\n"));
    QCOMPARE(rows[4], QStringLiteral(",%1/2,2,%2,failed,its name is not valid UTF-8,,,,,,,caf\uFFFD.bmp,")
                          .arg(tree, shown));
}

// A class tree with odd names and a broken file, and a plain folder with a missing bitmap, under
// --keep-going: every stream and every file the same for every number of jobs.
void TestDataSetFiles::sameFilesForEveryJobCount()
{
    const QString tree = writeOddClassTree(QStringLiteral("tree"));
    const QString plain = root() + QStringLiteral("/plain");
    QVERIFY(QDir().mkpath(plain));
    for (int digit = 0; digit <= 9; ++digit)
        QVERIFY(digit == 6 || QFile::copy(sampleDigitPath(digit), digitPath(plain, digit)));
    const QStringList arguments{QStringLiteral("--keep-going"),
                                QStringLiteral("--manifest"),
                                QStringLiteral("m.csv"),
                                QStringLiteral("--npy"),
                                QStringLiteral("d"),
                                QStringLiteral("--pictures-to"),
                                QStringLiteral("pics"),
                                QStringLiteral("-o"),
                                QStringLiteral("set.data"),
                                QStringLiteral("--class-folders"),
                                tree,
                                plain};

    QByteArray reference;
    for (const char *jobs : {"1", "2", "3", "8", "32"}) {
        QTemporaryDir run;
        const BatchResult result =
            runBatch(run.path(), QStringList{QStringLiteral("-j"), QString::fromLatin1(jobs)} + arguments);
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 3);
        const QByteArray everything = result.out + "\n--\n" + result.err + "\n--\n"
                                      + treeContents(run.path());
        if (reference.isEmpty()) {
            reference = everything;
            QVERIFY2(result.err.endsWith("digitprep-batch: 1 bitmap failed, 1 missing\n"),
                     result.err.constData());
            QCOMPARE(dataLines(readAll(run.path() + QStringLiteral("/set.data"))).size(), 40 + 9);
            continue;
        }
        QVERIFY2(everything == reference, jobs);
    }
}

// The arrays hold the data file's samples in its order: x the cells of each line, y its label.
void TestDataSetFiles::npyArraysHoldTheDataFilesSamples()
{
    const QString folder = root() + QStringLiteral("/f");
    QVERIFY(QDir().mkpath(folder));
    // Leaving out 4 makes a sample's place differ from its label: sample 4 is digit 5, so an array
    // that merely counted upwards would be found out.
    for (int digit = 0; digit <= 9; ++digit)
        QVERIFY(digit == 4 || QFile::copy(sampleDigitPath(digit), digitPath(folder, digit)));

    const BatchResult result =
        runBatch(work(), {QStringLiteral("--quiet"), QStringLiteral("--npy=set"), folder});
    QCOMPARE(result.exitCode, 3);
    const NpyArray x = readNpy(readAll(work() + QStringLiteral("/set-x.npy")));
    const NpyArray y = readNpy(readAll(work() + QStringLiteral("/set-y.npy")));
    // The dictionary has 64 characters; 53 spaces and the line feed make 118, and with the 10
    // bytes before it the data starts at byte 128. For the label array it is 57 + 60 + 1 = 118, so
    // its data starts there too.
    QCOMPARE(x.header, QByteArray("{'descr': '|u1', 'fortran_order': False, 'shape': (9, 16, 16), }")
                           + QByteArray(53, ' ') + '\n');
    QCOMPARE(y.header, QByteArray("{'descr': '|u1', 'fortran_order': False, 'shape': (9,), }")
                           + QByteArray(60, ' ') + '\n');

    const QStringList data = dataLines(readAll(work() + QStringLiteral("/test.data")));
    QCOMPARE(x.data.size(), data.size() * 256);
    QCOMPARE(y.data.size(), data.size());
    for (qsizetype i = 0; i < data.size(); ++i) {
        // A line splits into 256 cells and then the ten fields of its label. The place of the "1"
        // among those ten is the digit: for digit 5 it is at index 5.
        const QStringList fields = data[i].split(QLatin1Char(' '));
        for (int cell = 0; cell < 256; ++cell)
            QVERIFY2(int(x.data[i * 256 + cell]) == (fields[cell] == QLatin1String("1.0000") ? 1 : 0),
                     qPrintable(QStringLiteral("sample %1, cell %2").arg(i).arg(cell)));
        QCOMPARE(int(y.data[i]), int(fields.mid(256).indexOf(QStringLiteral("1"))));
    }

    // A run that makes no sample writes empty arrays.
    for (int digit = 0; digit <= 9; ++digit)
        QFile::remove(digitPath(folder, digit));
    // The arrays of the earlier run are still there under the same name, so the shape with 0
    // samples also shows that they were replaced.
    QCOMPARE(runBatch(work(), {QStringLiteral("--npy"), QStringLiteral("set"), folder}).exitCode, 3);
    QVERIFY(readNpy(readAll(work() + QStringLiteral("/set-x.npy"))).header.contains("'shape': (0, 16, 16)"));
}

void TestDataSetFiles::paperWarning_data()
{
    QTest::addColumn<int>("paper");  // the paper's grey level
    QTest::addColumn<int>("digits"); // how many of the ten are there
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("warning"); // empty for none

    // The one arg() call fills both places marked %1, giving "10 of 10".
    const QString warning = QStringLiteral(
        "digitprep-batch: warning: %1 of %1 digits had ink on all four edges of their picture: "
        "the paper may not be white; try --ink-threshold auto");
    // The manifest shows 255 as the threshold when none is given. Grey 235 lies below it, so the
    // paper counts as ink up to all four edges; it lies above 200, which is why that row expects
    // no warning. Nine such digits are still too few for one, ten are enough.
    QTest::newRow("off-white paper") << 235 << 10 << QStringList() << warning.arg(10);
    QTest::newRow("off-white paper, twice over") << 235 << 20 << QStringList() << warning.arg(20);
    QTest::newRow("off-white paper, nine digits") << 235 << 9 << QStringList() << QString();
    QTest::newRow("off-white paper, threshold below it")
        << 235 << 10 << args({"--ink-threshold", "200"}) << QString();
    QTest::newRow("off-white paper, threshold auto")
        << 235 << 10 << args({"--ink-threshold", "auto"}) << QString();
    QTest::newRow("white paper") << 255 << 10 << QStringList() << QString();
}

// When most digits had ink on every edge the run says so at its end; nothing else changes.
void TestDataSetFiles::paperWarning()
{
    QFETCH(int, paper);
    QFETCH(int, digits);
    QFETCH(QStringList, options);
    QFETCH(QString, warning);

    const QString folder = root() + QStringLiteral("/f");
    QVERIFY(QDir().mkpath(folder));
    for (int digit = 0; digit < qMin(digits, 10); ++digit)
        QVERIFY(writeDigitOnPaper(digitPath(folder, digit), digit, paper));
    QStringList folders{folder};
    // Twenty digits are the same folder given twice, so that the number in the warning must be
    // counted over the whole run.
    if (digits == 20)
        folders.append(folder);
    const BatchResult result = runBatch(work(), QStringList{QStringLiteral("--quiet")} + options + folders);
    QVERIFY(result.finished);
    QStringList err = lines(result.err);
    // The tenth bitmap is not there, which gives a message of its own and status 3. It is taken
    // off first, so that what remains can be compared with the warning alone.
    if (digits == 9) {
        QCOMPARE(err.first(), missingMessage(folder, 9));
        err.removeFirst();
    }
    QCOMPARE(err, warning.isEmpty() ? QStringList() : QStringList{warning});
    QCOMPARE(result.exitCode, digits == 9 ? 3 : 0);
}

// Python's csv and NumPy read the files as written: every odd name back as it was, the arrays
// the bytes NumPy itself would write.
void TestDataSetFiles::pythonReadsTheFilesOfOddNames()
{
    if (!QFileInfo::exists(debianPython()))
        QSKIP("python3 is not installed (tools/install-deps.sh test installs it)");
    const QString tree = writeOddClassTree(QStringLiteral("tree, \"odd\""));
    const BatchResult run = runBatch(work(), {QStringLiteral("--keep-going"), QStringLiteral("--quiet"),
                                              QStringLiteral("--no-pictures"), QStringLiteral("--manifest"),
                                              QStringLiteral("m.csv"), QStringLiteral("--npy"),
                                              QStringLiteral("d"), QStringLiteral("--class-folders"), tree});
    QCOMPARE(run.exitCode, 3);

    const QString script = QStringLiteral(R"py(
import csv, io, sys
import numpy as np
x = np.load("d-x.npy")
y = np.load("d-y.npy")
for array, name in ((x, "d-x.npy"), (y, "d-y.npy")):
    again = io.BytesIO()
    np.save(again, array)
    assert again.getvalue() == open(name, "rb").read(), name
with open("m.csv", newline="", encoding="utf-8") as f:
    rows = list(csv.DictReader(f))
ok = [row for row in rows if row["status"] == "ok"]
assert [int(row["line"]) for row in ok] == list(range(1, len(x) + 1))
assert [int(row["digit"]) for row in ok] == list(y)
assert x.shape == (len(ok), 16, 16) and x.dtype == np.uint8 and set(np.unique(x)) <= {0, 1}
sys.stdout.buffer.write("\0".join(row["file"] + "|" + row["status"] for row in rows).encode("utf-8"))
)py");
    QProcess python;
    python.setWorkingDirectory(work());
    python.start(debianPython(), {QStringLiteral("-c"), script});
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());

    QStringList expected;
    for (int digit = 0; digit <= 9; ++digit) {
        const QString folder = tree + QLatin1Char('/') + QString::number(digit) + QLatin1Char('/');
        QStringList names{QStringLiteral("%1.bmp").arg(digit), QStringLiteral("Zürich.bmp"),
                          QStringLiteral("a, \"quoted\" name.bmp"), QStringLiteral("line\nbreak.bmp")};
        if (digit == 4)
            names.insert(3, QStringLiteral("broken.bmp"));
        for (const QString &name : names)
            expected.append(
                folder + name
                + (name == QLatin1String("broken.bmp") ? QStringLiteral("|failed") : QStringLiteral("|ok")));
    }
    const QStringList found = QString::fromUtf8(python.readAllStandardOutput()).split(QChar(0));
    QVERIFY2(found == expected, qPrintable(firstDifference(found, expected)));
}

// The README's Python example, run as written: in a copy of the build folder's layout, the shell
// block of its section with Debian's python3.
void TestDataSetFiles::pythonExampleRunsAsWritten()
{
    if (!QFileInfo::exists(debianPython()))
        QSKIP("python3 is not installed (tools/install-deps.sh test installs it)");
    const QString readme = QString::fromUtf8(readAll(QStringLiteral(DIGITPREP_SOURCE_DIR "/README.md")));
    const QString example =
        readme.mid(readme.indexOf(QStringLiteral("## Build a data set and load it in Python")));
    const qsizetype start = example.indexOf(QStringLiteral("```sh\n"));
    const qsizetype end = example.indexOf(QStringLiteral("\n```\n"), start);
    QVERIFY2(start >= 0 && end > start, "no shell block in the example");
    const QString commands = example.mid(start + 6, end - start - 6 + 1);

    QVERIFY(QDir(work()).mkpath(QStringLiteral("build/images"))
            && QDir(work()).mkpath(QStringLiteral("images")));
    QVERIFY(QFile::link(batchProgram(), work() + QStringLiteral("/build/digitprep-batch")));
    for (int digit = 0; digit <= 9; ++digit)
        for (const QString &folder : {QStringLiteral("/build/images/"), QStringLiteral("/images/")})
            QVERIFY(
                QFile::copy(sampleDigitPath(digit), work() + folder + QStringLiteral("%1.bmp").arg(digit)));
    const QByteArray inputs = treeContents(work() + QStringLiteral("/images"));

    QProcess shell;
    shell.setWorkingDirectory(work());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    shell.setProcessEnvironment(environment);
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-e"), QStringLiteral("-c"), commands});
    QVERIFY(shell.waitForFinished(60000));
    QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());
    QCOMPARE(lines(shell.readAllStandardOutput()),
             QStringList({QStringLiteral("(10, 16, 16) [0 1 2 3 4 5 6 7 8 9]"),
                          QStringLiteral("10 to train on, 10 to test")}));
    QVERIFY2(example.contains(QStringLiteral("It prints `(10, 16, 16) [0 1 2 3 4 5 6 7 8 9]` and `10 to "
                                             "train on, 10 to test`")),
             "the example's text no longer says what it prints");
    QCOMPARE(treeContents(work() + QStringLiteral("/images")), inputs);
}

QTEST_GUILESS_MAIN(TestDataSetFiles)
#include "tst_datasetfiles.moc"
