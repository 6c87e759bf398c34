// The options for real scans, run as the built programs: the ink threshold, inputs in other
// formats named by their suffix, and the sheet of the whole data set.

#include "batchprocess.h"

#include <QDir>
#include <QImageWriter>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace clitest;

namespace {

// The x of the sheet's frame line left of digit 0's cells, after the rows' labels.
constexpr int kCellsLeft = 77;

// The edges of a digit's ink as the program logs them, in pixels of the input picture. The end
// values are inclusive: a block 30 pixels high from y 6 is logged with ey=35, as
// showPrintsTheThresholdUsed checks.
struct DigitBounds
{
    // Start and end in x and y, in the order of the log's lines; boundsInLog fills them by
    // position through aggregate initialisation, so reordering them would silently mix up the
    // edges.
    int sx, sy, ex, ey;
};

// The sx, sy, ex, ey lines of each digit in a log, in order.
QList<DigitBounds> boundsInLog(const QByteArray &out)
{
    QList<DigitBounds> bounds;
    const QStringList log = lines(out);
    // The bound i + 4 keeps the four lookups after a header inside the list. A header counts only
    // when an sx= line follows it, so a digit logged without bounds adds nothing, and the list may
    // come out shorter than ten. The other three lines are taken by position; mid(3) drops the
    // "sx=" style prefix of three characters.
    for (qsizetype i = 0; i + 4 < log.size(); ++i)
        if (log[i].startsWith(QLatin1String("-- ")) && log[i + 1].startsWith(QLatin1String("sx=")))
            bounds.append({log[i + 1].mid(3).toInt(), log[i + 2].mid(3).toInt(), log[i + 3].mid(3).toInt(),
                           log[i + 4].mid(3).toInt()});
    return bounds;
}

// Writes the sample digits into directory in format, named d + suffix.
bool writeSampleDigitsAs(const QString &directory, const char *format, const QString &suffix,
                         int quality = -1)
{
    for (int digit = 0; digit <= 9; ++digit) {
        // The format is passed explicitly, so it decides the encoding whatever the suffix says.
        // That is what lets a test store PNG content under a .bmp name.
        QImageWriter writer(directory + QStringLiteral("/%1").arg(digit) + suffix, format);
        // A quality of -1 leaves the format's own default in place; the JPEG test passes 90.
        writer.setQuality(quality);
        // A sample that cannot be loaded gives a null QImage, whose write fails, so an unreadable
        // source and an unwritable target both end here with false.
        if (!writer.write(QImage(sampleDigitPath(digit))))
            return false;
    }
    return true;
}

// Copies the sample files byte for byte under the names the program looks for by default.
// QFile::copy does not overwrite, so the directory must not hold digits yet; a second call on the
// same one returns false.
bool copySampleDigits(const QString &directory)
{
    for (int digit = 0; digit <= 9; ++digit)
        if (!QFile::copy(sampleDigitPath(digit), digitPath(directory, digit)))
            return false;
    return true;
}

} // namespace

// Runs the built programs as separate processes and judges them by exit status, output and the
// files they leave. Qt Test calls init and cleanup around each test function and each of its data
// rows, so a row starts with empty folders. A slot named like a test with _data appended supplies
// that test's rows, and the columns it adds must match the QFETCH names and types in the test.
class TestScanOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void otherFormatsGiveTheSameDataFile_data();
    void otherFormatsGiveTheSameDataFile();
    void jpegCopiesWithAutoKeepTheBounds();
    void missingMessageNamesTheSuffix();
    void showPrintsTheThresholdUsed_data();
    void showPrintsTheThresholdUsed();
    void sheetShowsEveryFolder();
    void sheetComesInPages();
    void outputsAreCheckedBeforeTheRun_data();
    void outputsAreCheckedBeforeTheRun();
    void outputsMayGoWhereThePicturesGo();
    void badUsage_data();
    void badUsage();
    void windowRefusesABadThreshold_data();
    void windowRefusesABadThreshold();

private:
    // The working folder of the runs: test.data lands here, and relative names on the command line
    // resolve against it. Null outside a test, between cleanup and the next init.
    std::unique_ptr<QTemporaryDir> work_;
    // The input folder with the digit pictures. Without --pictures-to the grid pictures are
    // written here too, so two runs that are to be compared need two input folders.
    std::unique_ptr<QTemporaryDir> images_;
};

void TestScanOptions::init()
{
    // Fresh folders for this row. Assigning a new pointer would also remove a folder left over
    // from before, since QTemporaryDir deletes its directory on destruction.
    work_ = std::make_unique<QTemporaryDir>();
    images_ = std::make_unique<QTemporaryDir>();
    // A failure here makes Qt Test skip the test function itself, so the tests can use both
    // folders without checking them again.
    QVERIFY(work_->isValid() && images_->isValid());
}

void TestScanOptions::cleanup()
{
    // Destroying the objects deletes the folders with their contents. Qt Test calls this after a
    // failed test as well, so nothing from one row reaches the next.
    work_.reset();
    images_.reset();
}

void TestScanOptions::otherFormatsGiveTheSameDataFile_data()
{
    // The format is what the pictures are encoded as and the suffix what they are named. In the
    // last row the two disagree, so the program must recognise the picture by its content rather
    // than by its name.
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("PNG") << QByteArray("png") << QStringLiteral(".png");
    QTest::newRow("TIFF") << QByteArray("tiff") << QStringLiteral(".tif");
    QTest::newRow("PNG content named .bmp") << QByteArray("png") << QStringLiteral(".bmp");
}

// Lossless copies of the sample digits give the same log, data file and 16 x 16 files as the
// BMP originals.
void TestScanOptions::otherFormatsGiveTheSameDataFile()
{
    QFETCH(QByteArray, format);
    QFETCH(QString, suffix);
    // A folder apart from images_, because the reference run leaves its grid pictures beside its
    // inputs and these are compared with the second run's at the end.
    QTemporaryDir originals;
    QVERIFY(copySampleDigits(originals.path()));
    const BatchResult reference = runBatch(work_->path(), {originals.path()});
    QCOMPARE(reference.exitCode, 0);
    // Read now, before the second run: both runs write test.data in the same working folder, so
    // later only the second run's content would be there.
    const QByteArray referenceData = readAll(work_->filePath(QStringLiteral("test.data")));

    QVERIFY(writeSampleDigitsAs(images_->path(), format.constData(), suffix));
    QStringList arguments{images_->path()};
    // For .bmp the option is left out, so that row also covers the default suffix.
    if (suffix != QLatin1String(".bmp"))
        arguments = QStringList{QStringLiteral("--input-suffix"), suffix, images_->path()};
    const BatchResult result = runBatch(work_->path(), arguments);
    QCOMPARE(result.exitCode, 0);
    // A lossless copy must not even cause a warning.
    QCOMPARE(result.err, QByteArray());
    // The logs name the input folder, which differs between the runs, so both paths are cut out
    // before comparing. The replacement works on copies because QByteArray::replace changes its
    // object in place and the results are const.
    QCOMPARE(QByteArray(result.out).replace(images_->path().toUtf8(), ""),
             QByteArray(reference.out).replace(originals.path().toUtf8(), ""));
    const QByteArray data = readAll(work_->filePath(QStringLiteral("test.data")));
    // The whole files are compared, but on a mismatch only the first differing line is reported
    // instead of two complete data files.
    QVERIFY2(data == referenceData, qPrintable(firstDifference(dataLines(data), dataLines(referenceData))));
    // The grid pictures must match byte for byte, not just pixel for pixel.
    for (int digit = 0; digit <= 9; ++digit)
        QCOMPARE(readAll(gridImagePath(images_->path(), digit)),
                 readAll(gridImagePath(originals.path(), digit)));
}

// JPEG copies at quality 90 with an automatic threshold: every edge within two pixels of the
// bounds of the originals.
void TestScanOptions::jpegCopiesWithAutoKeepTheBounds()
{
    QTemporaryDir originals;
    QVERIFY(copySampleDigits(originals.path()));
    // The reference bounds come from the BMP originals with the default threshold; the JPEG run
    // below uses the automatic one, as compression blurs the levels around the ink.
    const QList<DigitBounds> expected = boundsInLog(runBatch(work_->path(), {originals.path()}).out);
    QVERIFY(writeSampleDigitsAs(images_->path(), "jpeg", QStringLiteral(".jpg"), 90));
    const BatchResult result =
        runBatch(work_->path(), {QStringLiteral("--ink-threshold"), QStringLiteral("auto"),
                                 QStringLiteral("--input-suffix"), QStringLiteral(".jpg"), images_->path()});
    QCOMPARE(result.exitCode, 0);
    const QList<DigitBounds> found = boundsInLog(result.out);
    // Both sizes are checked before the loop indexes the lists: QCOMPARE returns from the test on
    // failure, so a log with a digit missing is reported here rather than read out of range.
    QCOMPARE(found.size(), 10);
    QCOMPARE(expected.size(), 10);
    for (int digit = 0; digit <= 9; ++digit) {
        const DigitBounds a = found[digit];
        const DigitBounds b = expected[digit];
        // The largest move among the four edges. With sx 12 against 10 and the other edges equal
        // the shift is 2 and passes; an sx of 13 gives 3 and fails.
        const int shift = std::max(
            {std::abs(a.sx - b.sx), std::abs(a.sy - b.sy), std::abs(a.ex - b.ex), std::abs(a.ey - b.ey)});
        QVERIFY2(shift <= 2, qPrintable(QStringLiteral("digit %1 moved by %2").arg(digit).arg(shift)));
    }
}

// One picture of ten is taken away. The run must end with status 3, the status for missing
// bitmaps, and name the file with the suffix asked for rather than .bmp.
void TestScanOptions::missingMessageNamesTheSuffix()
{
    QVERIFY(writeSampleDigitsAs(images_->path(), "png", QStringLiteral(".png")));
    QVERIFY(QFile::remove(images_->filePath(QStringLiteral("3.png"))));
    const BatchResult result =
        runBatch(work_->path(), {QStringLiteral("--input-suffix"), QStringLiteral(".png"), images_->path()});
    QCOMPARE(result.exitCode, 3);
    // Compared as a whole, so the nine pictures that are there must not add anything to standard
    // error.
    QCOMPARE(result.err, images_->filePath(QStringLiteral("3.png")).toUtf8() + " NOT FOUND!\n");
}

void TestScanOptions::showPrintsTheThresholdUsed_data()
{
    // An empty thresholdLine marks the row in which no such line may appear; the test branches on
    // it.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("thresholdLine");
    QTest::newRow("--show alone: no threshold line") << QStringList{} << QString();
    QTest::newRow("a fixed threshold")
        << QStringList{QStringLiteral("--ink-threshold"), QStringLiteral("200")}
        << QStringLiteral("ink-threshold=200");
    // Paper 240 and ink 40: Otsu's split falls right after the ink.
    QTest::newRow("auto") << QStringList{QStringLiteral("--ink-threshold"), QStringLiteral("auto")}
                          << QStringLiteral("ink-threshold=41");
}

// With --show the threshold line comes before each grid; without the option no line is added.
void TestScanOptions::showPrintsTheThresholdUsed()
{
    QFETCH(QStringList, options);
    QFETCH(QString, thresholdLine);
    // Paper of level 240 with a block of level 40 covering x 5 to 24 and y 6 to 35. A threshold of
    // 200 or 41 lies between the two levels, so both pick out exactly the block.
    QImage picture(40, 50, QImage::Format_RGB32);
    picture.fill(qRgb(240, 240, 240));
    QPainter(&picture).fillRect(QRect(5, 6, 20, 30), qRgb(40, 40, 40));
    QVERIFY(picture.save(digitPath(images_->path(), 2), "BMP"));
    const BatchResult result = runBatch(work_->path(), QStringList{QStringLiteral("--show")} + options
                                                           + QStringList{images_->path()});
    // Only digit 2 exists, so the nine missing pictures give status 3 although digit 2 itself is
    // processed.
    QCOMPARE(result.exitCode, 3);
    const QStringList log = lines(result.out);
    // The lines below are found by their distance from this header: the bounds take +1 to +4, and
    // +7 is the first grid row, or the threshold line, which pushes the grid down to +8.
    const qsizetype digit = log.indexOf(QStringLiteral("-- 2 --"));
    QVERIFY(digit >= 0);
    if (thresholdLine.isEmpty()) {
        QVERIFY(!result.out.contains("ink-threshold"));
        // value() gives an empty string past the end of the list, so a log cut short fails the
        // comparison instead of reading out of range.
        QCOMPARE(log.value(digit + 7), QStringLiteral("................"));
        return;
    }
    QCOMPARE(log.value(digit + 7), thresholdLine);
    // A fixed 200 or the automatic level both find the dark block alone.
    QCOMPARE(log.value(digit + 1), QStringLiteral("sx=5"));
    QCOMPARE(log.value(digit + 4), QStringLiteral("ey=35"));
    // The block fills its own bounds completely, so the first grid row is ink in all sixteen
    // cells.
    QCOMPARE(log.value(digit + 8), QStringLiteral("################"));
}

// Three folders: every digit, two missing, none at all; one digit without ink. Each processed
// digit's grid is drawn at twice its size, a missing one leaves its cell grey.
void TestScanOptions::sheetShowsEveryFolder()
{
    // Takes the same digits as images_ except 4 and 7, which stay missing.
    QTemporaryDir second;
    for (int digit = 0; digit <= 9; ++digit) {
        QVERIFY(writeRectangleDigit(images_->path(), digit));
        if (digit != 4 && digit != 7)
            QVERIFY(writeRectangleDigit(second.path(), digit));
    }
    // Overwrites the rectangle just written for digit 9, so this digit is present but has no ink.
    // It must show as white, unlike a missing one, which is grey.
    QImage blank(40, 50, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QVERIFY(blank.save(digitPath(second.path(), 9), "BMP"));
    const QString sheetPath = work_->filePath(QStringLiteral("sheet.png"));
    // Something that is no PNG stands at the target beforehand, so loading the sheet further down
    // succeeds only if the run replaced it.
    QVERIFY(writeAll(sheetPath, "an older sheet"));

    const BatchResult result =
        runBatch(work_->path(), {QStringLiteral("--sheet"), QStringLiteral("sheet.png"), images_->path(),
                                 second.path(), work_->filePath(QStringLiteral("no such folder"))});
    QCOMPARE(result.exitCode, 3);
    const QImage sheet(sheetPath, "PNG");
    // A cell takes 33 pixels: the 16 x 16 grid at twice its size is 32, plus one frame line. The
    // final 1 is the closing line, so three rows make 408 x 100 pixels.
    QCOMPARE(sheet.size(), QSize(kCellsLeft + 10 * 33 + 1, 3 * 33 + 1));
    const auto level = [&](int x, int y) { return qGray(sheet.pixel(x, y)); };
    for (int folder = 0; folder < 3; ++folder)
        for (int digit = 0; digit <= 9; ++digit) {
            // The first pixel inside the cell, one past its frame line. Digit 4 starts at 77 + 132
            // + 1 = 210, and folder 1 at 33 + 1 = 34.
            const int left = kCellsLeft + digit * 33 + 1;
            const int top = folder * 33 + 1;
            const bool missing = folder == 2 || (folder == 1 && (digit == 4 || digit == 7));
            const bool blankDigit = folder == 1 && digit == 9;
            // Black for ink, white for a picture without ink and mid grey for a missing one. The
            // order of the tests does not matter, as digit 9 of the second folder is not among the
            // missing.
            const int expected = missing ? 128 : blankDigit ? 255 : 0;
            const QString cell = QStringLiteral("folder %1 digit %2").arg(folder).arg(digit);
            // The rectangle digits are ink in every cell, so the whole 32 x 32 square is one level.
            for (const QPoint &p :
                 {QPoint(0, 0), QPoint(31, 0), QPoint(0, 31), QPoint(31, 31), QPoint(16, 16)})
                QVERIFY2(level(left + p.x(), top + p.y()) == expected, qPrintable(cell));
            // The frame lines to the left of and above the cell have the same grey as a missing
            // cell.
            QVERIFY2(level(left - 1, top) == 128 && level(left, top - 1) == 128, qPrintable(cell));
        }
    // The closing lines on the right and at the bottom meet in the last pixel.
    QCOMPARE(level(sheet.width() - 1, sheet.height() - 1), 128);
    // Each row's label is white around its number: the third row's differs from the first's.
    QCOMPARE(level(1, 1), 255);
    // The label area spans x 1 to 76, up to the frame line at 77. The third row starts at y 2 * 33
    // + 1 = 67.
    QVERIFY(sheet.copy(1, 1, 76, 32) != sheet.copy(1, 67, 76, 32));
}

// Over a thousand folders, most of them missing altogether, the sheet comes in pages FILE-001.png
// to FILE-003.png of at most 496 rows, none higher than 16,384 pixels; folder 500's cells are
// the fourth row of the second page. The run's exit status is that of missing bitmaps.
void TestScanOptions::sheetComesInPages()
{
    // More folders than two pages hold. Only one of them is ever created; the others exist just as
    // names in the list.
    QStringList folders;
    for (int i = 0; i < 1100; ++i)
        folders.append(images_->filePath(QStringLiteral("f%1").arg(i)));
    // Index 499 is the 500th folder. The first page takes indexes 0 to 495, so this one is row 499
    // - 496 = 3 of the second page, counted from 0.
    QVERIFY(QDir().mkdir(folders[499]));
    for (int digit = 0; digit <= 9; ++digit)
        QVERIFY(writeRectangleDigit(folders[499], digit));
    QByteArray list;
    // The lines end in CR LF, so the program must drop the CR as well; with it left on, folder 500
    // would not be found and its cells would be grey.
    for (const QString &folder : std::as_const(folders))
        list += QFile::encodeName(folder) + "\r\n";
    QVERIFY(writeAll(work_->filePath(QStringLiteral("folders.txt")), list));

    const BatchResult result =
        runBatch(work_->path(),
                 {QStringLiteral("--quiet"), QStringLiteral("-j4"), QStringLiteral("--sheet"),
                  QStringLiteral("s.png"), QStringLiteral("--folders-from"), QStringLiteral("folders.txt")});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 3);
    // The pattern would also match s.png, so this shows as well that no unnumbered sheet is left
    // beside the pages. The entries come sorted by name.
    QCOMPARE(QDir(work_->path()).entryList({QStringLiteral("s*.png")}, QDir::Files),
             (QStringList{QStringLiteral("s-001.png"), QStringLiteral("s-002.png"),
                          QStringLiteral("s-003.png")}));
    // The pages add up to 1100 rows. A full page is 496 * 33 + 1 = 16,369 pixels high; one row
    // more would make 16,402 and pass the limit of 16,384.
    const QList<int> rows{496, 496, 108};
    for (int page = 0; page < 3; ++page) {
        const QImage sheet(work_->filePath(QStringLiteral("s-%1.png").arg(page + 1, 3, 10, QLatin1Char('0'))),
                           "PNG");
        QCOMPARE(sheet.size(), QSize(kCellsLeft + 10 * 33 + 1, rows[page] * 33 + 1));
    }
    const QImage second(work_->filePath(QStringLiteral("s-002.png")), "PNG");
    for (int digit = 0; digit <= 9; ++digit) {
        // The middle of the cell: one pixel for the frame line and 16 into the square. Row 3 must
        // be ink and row 2, a folder that does not exist, grey, which pins the digits to their
        // exact row.
        QCOMPARE(qGray(second.pixel(kCellsLeft + digit * 33 + 17, 3 * 33 + 17)), 0);
        QCOMPARE(qGray(second.pixel(kCellsLeft + digit * 33 + 17, 2 * 33 + 17)), 128);
    }
}

void TestScanOptions::outputsAreCheckedBeforeTheRun_data()
{
    QTest::addColumn<QString>("output"); // --manifest; IMAGES and WORK stand for the folders' paths
    QTest::addColumn<QStringList>("options");
    // Status 1 stands for an output that cannot be written, status 2 for one that would replace a
    // file of the run. The test expects the hint about --help only with status 2.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("problem");

    QTest::newRow("folder that does not exist")
        << QStringLiteral("nodir/s.png") << QStringList() << 1
        << QStringLiteral("cannot write nodir/s.png: the folder nodir does not exist");
    QTest::newRow("a file in place of its folder")
        << QStringLiteral("IMAGES/0.bmp/s.png") << QStringList() << 1
        << QStringLiteral("cannot write IMAGES/0.bmp/s.png: Not a directory");
    QTest::newRow("a folder in place of the file") << QStringLiteral("IMAGES") << QStringList() << 1
                                                   << QStringLiteral("cannot write IMAGES: it is a folder");
    QTest::newRow("a device in place of the file")
        << QStringLiteral("/dev/null") << QStringList() << 1
        << QStringLiteral("cannot write /dev/null: not a regular file");
    QTest::newRow("folder the user may not write")
        << QStringLiteral("locked/s.png") << QStringList() << 1
        << QStringLiteral(
               "cannot write locked/s.png: the folder locked cannot be written (Permission denied)");
    QTest::newRow("the data file") << QStringLiteral("test.data") << QStringList() << 2
                                   << QStringLiteral(
                                          "--manifest test.data would replace the data file test.data");
    // The same file spelled differently must still be recognised. The message quotes the output as
    // it was typed and the data file by its own name.
    QTest::newRow("the data file by its full path")
        << QStringLiteral("WORK/test.data") << QStringList() << 2
        << QStringLiteral("--manifest WORK/test.data would replace the data file test.data");
    QTest::newRow("an input") << QStringLiteral("IMAGES/3.bmp") << QStringList() << 2
                              << QStringLiteral(
                                     "--manifest IMAGES/3.bmp would replace the input IMAGES/3.bmp");
    // Digit 5 is not created by the test, so the clash has to be found from the names the run
    // would read, not from files that exist.
    QTest::newRow("an input that is missing")
        << QStringLiteral("IMAGES/5.bmp") << QStringList() << 2
        << QStringLiteral("--manifest IMAGES/5.bmp would replace the input IMAGES/5.bmp");
    // The test makes link a symbolic link to the input folder. The message names the input by its
    // path in the real folder.
    QTest::newRow("an input through a link to its folder")
        << QStringLiteral("link/3.bmp") << QStringList() << 2
        << QStringLiteral("--manifest link/3.bmp would replace the input IMAGES/3.bmp");
    // The doubled slash must not hide the clash; it stays in the quoted output but not in the
    // picture's name.
    QTest::newRow("a 16 x 16 picture")
        << QStringLiteral("IMAGES//16x16-7.bmp") << QStringList() << 2
        << QStringLiteral(
               "--manifest IMAGES//16x16-7.bmp would replace the 16 x 16 picture IMAGES/16x16-7.bmp");
    // The names of the grid pictures follow --grid, so with 20 it is the 20x20 name that is
    // refused.
    QTest::newRow("a picture of another grid")
        << QStringLiteral("IMAGES/20x20-7.bmp") << QStringList{QStringLiteral("--grid"), QStringLiteral("20")}
        << 2
        << QStringLiteral(
               "--manifest IMAGES/20x20-7.bmp would replace the 20 x 20 picture IMAGES/20x20-7.bmp");
    const QStringList fromList{QStringLiteral("--folders-from"), QStringLiteral("WORK/folders.txt")};
    QTest::newRow("the folder list") << QStringLiteral("WORK/folders.txt") << fromList << 2
                                     << QStringLiteral("--manifest WORK/folders.txt would replace the folder "
                                                       "list WORK/folders.txt");
    // Here the manifest is harmless and the clash lies in -o, whose relative name resolves against
    // the working folder, where the list is.
    QTest::newRow("the folder list as the data file")
        << QStringLiteral("WORK/s.png")
        << fromList + QStringList{QStringLiteral("-o"), QStringLiteral("folders.txt")} << 2
        << QStringLiteral("-o folders.txt would replace the folder list WORK/folders.txt");
    const QStringList picturesTo{QStringLiteral("--pictures-to"), QStringLiteral("WORK/pictures")};
    // The pictures folder does not exist yet at this point, so the clash must be found without it.
    // The run is given a single folder, yet the name 04-3.bmp is refused all the same.
    QTest::newRow("a 16 x 16 picture in a folder the run makes")
        << QStringLiteral("WORK/pictures/04-3.bmp") << picturesTo << 2
        << QStringLiteral(
               "--manifest WORK/pictures/04-3.bmp would replace the 16 x 16 picture WORK/pictures/04-3.bmp");
    // The run makes the pictures folder itself but not the folder above it, so the message names
    // WORK/none as the one that does not exist.
    QTest::newRow("below a folder the run makes in one that does not exist")
        << QStringLiteral("WORK/none/pictures/s.png")
        << QStringList{QStringLiteral("--pictures-to"), QStringLiteral("WORK/none/pictures")} << 1
        << QStringLiteral("cannot write WORK/none/pictures/s.png: the folder WORK/none does not exist");
}

// An output (the manifest here; every output goes through the same check) that could not be
// written, or that would replace the data file or a file of the run, is refused before anything
// is touched: the data file of the last run and the inputs stay, no
// 16 x 16 file is written.
void TestScanOptions::outputsAreCheckedBeforeTheRun()
{
    QFETCH(QString, output);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, problem);
    // Digit 5 is left out for the row of the missing input; at the end the test checks that no
    // file has appeared in its place.
    for (int digit = 0; digit <= 9; ++digit)
        if (digit != 5)
            QVERIFY(writeRectangleDigit(images_->path(), digit));
    const QByteArray input = readAll(digitPath(images_->path(), 3));
    // A marker in place of an earlier run's data. A run that got as far as deleting or writing its
    // data file would change it.
    QVERIFY(writeAll(work_->filePath(QStringLiteral("test.data")), "kept"));
    const QByteArray folderList = QFile::encodeName(images_->path()) + '\n';
    QVERIFY(writeAll(work_->filePath(QStringLiteral("folders.txt")), folderList));
    // On Unix this is a symbolic link, used by the row that reaches an input through it.
    QVERIFY(QFile::link(images_->path(), work_->filePath(QStringLiteral("link"))));
    const QString locked = work_->filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkdir(locked));
    // Nobody gets write permission. Others may still read and enter the folder, so the run as
    // another user fails on writing and not on reaching it.
    QVERIFY(QFile::setPermissions(locked,
                                  QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    // Stays empty for an ordinary user, whose run needs no change of identity.
    std::function<void()> inChild;
    if (::geteuid() == 0) {
        // Root may write any folder: the run goes as another user.
        for (const QString &folder : {work_->path(), images_->path()})
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
        // The groups must go before the user: after setuid the process has lost the right to
        // change them. If a step fails, _exit ends the child with 125, which no row expects, so
        // the test fails instead of quietly running as root.
        inChild = [] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(2001) != 0 || ::setuid(2001) != 0)
                ::_exit(125);
        };
    }
    // Puts the real paths in place of the markers. The text is taken by value because replace
    // works in place, so the fetched strings stay as they are.
    const auto resolve = [this](QString text) {
        return text.replace(QLatin1String("IMAGES"), images_->path())
            .replace(QLatin1String("WORK"), work_->path());
    };

    // The options may hold WORK too, as in the rows with --folders-from and --pictures-to.
    for (QString &option : options)
        option = resolve(option);
    const BatchResult result =
        runBatch(work_->path(),
                 options + QStringList{QStringLiteral("--manifest"), resolve(output), images_->path()},
                 batchProgram(), QProcess::SeparateChannels, inChild);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exitCode);
    QString expected = QStringLiteral("digitprep-batch: ") + resolve(problem) + QLatin1Char('\n');
    if (exitCode == 2)
        expected += QStringLiteral("Try 'digitprep-batch --help' for more information.\n");
    // Compared in full, so a refused run may print its one problem and nothing more; its standard
    // output must stay empty.
    QCOMPARE(QString::fromUtf8(result.err), expected);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(readAll(work_->filePath(QStringLiteral("test.data"))), QByteArray("kept"));
    QCOMPARE(readAll(work_->filePath(QStringLiteral("folders.txt"))), folderList);
    QCOMPARE(readAll(digitPath(images_->path(), 3)), input);
    // From here on nothing new may have appeared: no file for the missing digit, no grid picture
    // and no folder for the pictures, even in the rows that ask for one.
    QVERIFY(!QFileInfo::exists(digitPath(images_->path(), 5)));
    QVERIFY(!QFileInfo::exists(gridImagePath(images_->path(), 0)));
    QVERIFY(!QFileInfo::exists(work_->filePath(QStringLiteral("pictures"))));
}

// The folder of the 16 x 16 files is made by the run, so the other outputs may go there too.
void TestScanOptions::outputsMayGoWhereThePicturesGo()
{
    // All ten digits are there, so the run can end with status 0.
    QVERIFY(writeRectangleDigits(images_->path(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Deliberately not created: the check made before the run must accept outputs in a folder that
    // the run is still to make.
    const QString pictures = work_->filePath(QStringLiteral("pictures"));
    const BatchResult result =
        runBatch(work_->path(),
                 {QStringLiteral("--quiet"), QStringLiteral("--pictures-to"), pictures,
                  QStringLiteral("--sheet"), pictures + QStringLiteral("/sheet.png"),
                  QStringLiteral("--manifest"), pictures + QStringLiteral("/manifest.csv"), images_->path()});
    QVERIFY(result.finished);
    QVERIFY2(result.exitCode == 0, result.err.constData());
    // 01-0.bmp is digit 0 of the first folder: with --pictures-to the names begin with the
    // folder's number, as the pictures of different folders share one place.
    for (const QString &file :
         {QStringLiteral("sheet.png"), QStringLiteral("manifest.csv"), QStringLiteral("01-0.bmp")})
        QVERIFY2(QFileInfo::exists(pictures + QLatin1Char('/') + file), qPrintable(file));
}

void TestScanOptions::badUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");
    // A template for three rows; %1 is the value as it was typed. The values 0 and 256 lie just
    // outside the range at either end.
    const QString range = QStringLiteral("the ink threshold must be 'auto' or a whole number from 1 to "
                                         "255, not '%1'");
    QTest::newRow("threshold 0") << QStringList{QStringLiteral("--ink-threshold"), QStringLiteral("0")}
                                 << range.arg(QLatin1String("0"));
    QTest::newRow("threshold 256") << QStringList{QStringLiteral("--ink-threshold"), QStringLiteral("256")}
                                   << range.arg(QLatin1String("256"));
    QTest::newRow("threshold in words")
        << QStringList{QStringLiteral("--ink-threshold"), QStringLiteral("light")}
        << range.arg(QLatin1String("light"));
    QTest::newRow("threshold without a value") << QStringList{QStringLiteral("--ink-threshold")}
                                               << QStringLiteral("option '--ink-threshold' needs a value");
    QTest::newRow("suffix without a value") << QStringList{QStringLiteral("--input-suffix")}
                                            << QStringLiteral("option '--input-suffix' needs a value");
    QTest::newRow("suffix without its dot")
        << QStringList{QStringLiteral("--input-suffix"), QStringLiteral("png")}
        << QStringLiteral("the input suffix must start with '.', as in '.png', not 'png'");
    // The equals sign gives a value that is empty, which is a different problem from the option
    // standing last with no value at all.
    QTest::newRow("empty suffix") << QStringList{QStringLiteral("--input-suffix="), QStringLiteral("f")}
                                  << QStringLiteral(
                                         "the input suffix must start with '.', as in '.png', not ''");
    // Suffixes may be listed with commas. For an empty entry the message quotes the whole list,
    // since the entry itself has nothing to show; the next row quotes only the entry at fault.
    QTest::newRow("an empty suffix in a list")
        << QStringList{QStringLiteral("--input-suffix"), QStringLiteral(".png,,.jpg")}
        << QStringLiteral("the input suffixes '.png,,.jpg' hold an empty one");
    QTest::newRow("a listed suffix without its dot")
        << QStringList{QStringLiteral("--input-suffix=.png,jpg")}
        << QStringLiteral("the input suffix must start with '.', as in '.jpg', not 'jpg'");
    QTest::newRow("a listed suffix holding a slash") << QStringList{QStringLiteral("--input-suffix=.png,./x")}
                                                     << QStringLiteral("the input suffix './x' holds a '/'");
    QTest::newRow("a group pattern without a capture group")
        << QStringList{QStringLiteral("--group"), QStringLiteral("w[0-9]+")}
        << QStringLiteral("the group pattern 'w[0-9]+' has no capture group to name the group, as in "
                          "'/(writer[0-9]+)/'");
    // The text after the colon is the regular expression library's own description of the error,
    // so this row depends on its wording.
    QTest::newRow("a group pattern that is no regular expression")
        << QStringList{QStringLiteral("--group=(w")}
        << QStringLiteral("the group pattern '(w' is not a regular expression: missing closing parenthesis");
    const QString share = QStringLiteral("the test share must be a percentage from 0 to 100, with at most "
                                         "two decimals, not '%1'");
    QTest::newRow("a test share over 100")
        << QStringList{QStringLiteral("--test-share=100.5"), QStringLiteral("--test-output=t.data")}
        << share.arg(QLatin1String("100.5"));
    QTest::newRow("a test share of three decimals")
        << QStringList{QStringLiteral("--test-share=12.345"), QStringLiteral("--test-output=t.data")}
        << share.arg(QLatin1String("12.345"));
    QTest::newRow("a test share below 0")
        << QStringList{QStringLiteral("--test-share=-5"), QStringLiteral("--test-output=t.data")}
        << share.arg(QLatin1String("-5"));
    // The share and its file only make sense together, so leaving out either is refused; this row
    // and the next cover both directions.
    QTest::newRow("a test share without its file")
        << QStringList{QStringLiteral("--test-share=20")}
        << QStringLiteral("option '--test-share' needs '--test-output FILE' for the held-out samples");
    QTest::newRow("a held-out file without its share")
        << QStringList{QStringLiteral("--test-output=t.data")}
        << QStringLiteral("option '--test-output' needs '--test-share PCT' to hold samples out");
    QTest::newRow("sheet without a value")
        << QStringList{QStringLiteral("--sheet")} << QStringLiteral("option '--sheet' needs a value");
    // An empty argument is present and so counts as a value, but not as a file name, hence another
    // message than in the row before.
    QTest::newRow("empty sheet name") << QStringList{QStringLiteral("--sheet"), QString()}
                                      << QStringLiteral("option '--sheet' needs a file name");
    QTest::newRow("suffix with a slash")
        << QStringList{QStringLiteral("--input-suffix"), QStringLiteral(".a/b")}
        << QStringLiteral("the input suffix '.a/b' holds a '/'");
    // "--input-suffix ./scans/" with the suffix left out before the folder.
    QTest::newRow("folder name taken for the suffix")
        << QStringList{QStringLiteral("--input-suffix"), QStringLiteral("./scans/")}
        << QStringLiteral("the input suffix './scans/' holds a '/'");
    QTest::newRow("sheet named as a JPEG")
        << QStringList{QStringLiteral("--sheet"), QStringLiteral("x.jpg")}
        << QStringLiteral("the sheet is written as PNG, so its name must end in '.png', not '.jpg'");
    // The last suffix decides: .png in the middle of the name does not count.
    QTest::newRow("sheet with a second suffix")
        << QStringList{QStringLiteral("--sheet=out/sheet.png.tmp")}
        << QStringLiteral("the sheet is written as PNG, so its name must end in '.png', not '.tmp'");
    // Each option that takes one value, given twice in its several spellings: the second would
    // otherwise win in silence.
    const auto twice = [](const char *name, const QStringList &arguments, const char *option) {
        // The option in the message is the long name, whatever spelling was used: giving -o twice
        // is reported as --output.
        QTest::newRow(name) << arguments
                            << QStringLiteral("option '%1' may be given only once").arg(QLatin1String(option));
    };
    twice("-o twice", {QStringLiteral("-o"), QStringLiteral("a"), QStringLiteral("-o"), QStringLiteral("b")},
          "--output");
    // Covers the value attached to the short option. Both values are the same, and the repetition
    // is refused even so.
    twice("-o and --output=", {QStringLiteral("-oa"), QStringLiteral("--output=a")}, "--output");
    twice("--manifest twice",
          {QStringLiteral("--manifest"), QStringLiteral("a.csv"), QStringLiteral("--manifest"),
           QStringLiteral("b.csv")},
          "--manifest");
    twice("--input-suffix twice, the same value",
          {QStringLiteral("--input-suffix=.png"), QStringLiteral("--input-suffix=.png")}, "--input-suffix");
    twice("--sheet twice", {QStringLiteral("--sheet=a.png"), QStringLiteral("--sheet=b.png")}, "--sheet");
    twice("--pictures-to twice", {QStringLiteral("--pictures-to=p"), QStringLiteral("--pictures-to=q")},
          "--pictures-to");
    twice("--npy twice", {QStringLiteral("--npy=a"), QStringLiteral("--npy=b")}, "--npy");
    twice("-j and --jobs", {QStringLiteral("-j2"), QStringLiteral("--jobs"), QStringLiteral("4")}, "--jobs");
    twice("--ink-threshold twice",
          {QStringLiteral("--ink-threshold=200"), QStringLiteral("--ink-threshold=auto")}, "--ink-threshold");
}

// Refused before anything is touched: no data file deleted, exit status 2.
void TestScanOptions::badUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    // The marker must survive: a run normally writes its data to this file, so the refusal has to
    // come first.
    QVERIFY(writeAll(work_->filePath(QStringLiteral("test.data")), "kept"));
    const BatchResult result = runBatch(work_->path(), arguments);
    QCOMPARE(result.exitCode, 2);
    // The complete text is compared: the problem, then the hint, and nothing before or after.
    QCOMPARE(QString::fromUtf8(result.err),
             QStringLiteral("digitprep-batch: %1\nTry 'digitprep-batch --help' for more information.\n")
                 .arg(problem));
    QCOMPARE(readAll(work_->filePath(QStringLiteral("test.data"))), QByteArray("kept"));
}

void TestScanOptions::windowRefusesABadThreshold_data()
{
    // The wording matches that expected of the batch program in badUsage_data; only the program
    // name in front differs.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");
    QTest::newRow("threshold 0") << QStringList{QStringLiteral("--ink-threshold"), QStringLiteral("0")}
                                 << QStringLiteral("the ink threshold must be 'auto' or a whole "
                                                   "number from 1 to 255, not '0'");
    QTest::newRow("no value") << QStringList{QStringLiteral("--ink-threshold")}
                              << QStringLiteral("option '--ink-threshold' needs a value");
    QTest::newRow("given twice") << QStringList{QStringLiteral("--ink-threshold"), QStringLiteral("200"),
                                                QStringLiteral("--ink-threshold"), QStringLiteral("auto")}
                                 << QStringLiteral("option '--ink-threshold' may be given only once");
}

// The window checks its option before it opens: a message on standard error and exit status 2.
void TestScanOptions::windowRefusesABadThreshold()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    // Started directly rather than through runBatch, since this test needs a changed environment
    // for the window program.
    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lets the program start on a machine without a display. The rest of the environment is kept.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.setProcessEnvironment(environment);
    window.setWorkingDirectory(work_->path());
    // The macro has to expand to a string literal, which QStringLiteral requires; it holds the
    // program to start.
    window.start(QStringLiteral(DIGITPREP_WINDOW), arguments);
    // Also false if the program could not be started. A window that opened instead of refusing
    // would run into this limit of one minute and fail here.
    QVERIFY(window.waitForFinished(60000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(window.exitStatus(), QProcess::NormalExit);
    QCOMPARE(window.exitCode(), 2);
    // Looks for the message within the output instead of comparing all of it, so other lines on
    // standard error do not fail the test.
    QVERIFY2(window.readAllStandardError().contains(
                 (QStringLiteral("digitprep: ") + problem + QLatin1Char('\n')).toUtf8()),
             qPrintable(problem));
}

// The test itself needs no window: QImage and painting rectangles work with a QCoreApplication. As
// the class with Q_OBJECT is defined in this source file, its moc output has to be included after
// it.
QTEST_GUILESS_MAIN(TestScanOptions)
#include "tst_scanoptions.moc"
