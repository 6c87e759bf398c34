#include "output/datasetsheet.h"
#include "output/flagcolours.h"
#include "quality/qualityrecord.h"
#include "base/error.h"
#include "imagecompare.h"
#include "output/pixelfont.h"
#include "output/writtenfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <set>

using digitprep::CellGrid;
using digitprep::DataSetSheet;
using digitprep::DigitSample;
using digitprep::Grid;
using digitprep::WrittenFiles;

namespace {

// A grid that tells folder apart from its neighbours: one ink cell, moving with the folder.
Grid gridOf(int folder)
{
    // Folder 17 has its ink at (1, 1). The pattern repeats after 256 folders, so folder 256 has
    // the grid of folder 0 and the row's label has to tell them apart.
    Grid grid;
    grid.setInk(folder % 16, (folder / 16) % 16);
    return grid;
}

// The part of image at (left, top) of the size of part, for comparing a label with its row.
QImage region(const QImage &image, int left, int top, const QImage &part)
{
    return image.copy(left, top, part.width(), part.height());
}

// A sheet to be saved in a folder of its own, which its rows are kept in until then.
struct SheetInFolder
{
    QTemporaryDir dir;
    WrittenFiles written;
    DataSetSheet sheet{dir.filePath(QStringLiteral("sheet.png")), written};
};

} // namespace

class TestDataSetSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cellsShowTheirGridsAtTwiceTheSize();
    void cellsOfOtherShapesFillTheSameSquare_data();
    void cellsOfOtherShapesFillTheSameSquare();
    void labelsLeadToTheFolder_data();
    void labelsLeadToTheFolder();
    void everyGlyphIsItsOwn();
    void sheetIsCutIntoPages_data();
    void sheetIsCutIntoPages();
    void pagePaths_data();
    void pagePaths();
    void savedWholeAsPng_data();
    void savedWholeAsPng();
    void flaggedCellsAreFramedInTheirColour();
    void flagsReachTheirCellOnAnyPage_data();
    void flagsReachTheirCellOnAnyPage();
    void aSheetWhoseFolderIsMissingFailsAtOnce();
};

// One ink cell of a grid is a 2 x 2 black square in its digit's cell of its folder's row; the
// frame and the cells of digits not processed stay grey; each row's label is white and black.
void TestDataSetSheet::cellsShowTheirGridsAtTwiceTheSize()
{
    SheetInFolder scratch;
    DataSetSheet &sheet = scratch.sheet;
    sheet.beginFolder(QStringLiteral("a"));
    sheet.beginFolder(QStringLiteral("b"));
    Grid grid;
    grid.setInk(3, 5);
    grid.setInk(15, 15);
    sheet.addDigit(6, grid);
    QCOMPARE(sheet.pages(), 1);
    const QImage image = sheet.page(0);
    QCOMPARE(image.size(), QSize(77 + 331, 67));
    const int left = DataSetSheet::kCellsLeft + 6 * 33 + 1;
    const int top = 33 + 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int level = qGray(image.pixel(x, y));
            const QString where = QStringLiteral("pixel (%1, %2)").arg(x).arg(y);
            const bool inLabel = x >= 1 && x <= DataSetSheet::kLabelPixels && y % 33 != 0;
            if (inLabel) {
                QVERIFY2(level == 0 || level == 255, qPrintable(where));
                continue;
            }
            const bool inCell = x >= left && x < left + 32 && y >= top && y < top + 32;
            int expected = DataSetSheet::kFrameGrey;
            if (inCell)
                expected = grid.isInk((x - left) / 2, (y - top) / 2) ? 0 : 255;
            QVERIFY2(level == expected, qPrintable(where));
        }
    QVERIFY2(region(image, 1, 1, DataSetSheet::label(1, QStringLiteral("a")))
                 == DataSetSheet::label(1, QStringLiteral("a")),
             "first row's label");
    QVERIFY2(region(image, 1, 34, DataSetSheet::label(2, QStringLiteral("b")))
                 == DataSetSheet::label(2, QStringLiteral("b")),
             "second row's label");
}

void TestDataSetSheet::cellsOfOtherShapesFillTheSameSquare_data()
{
    QTest::addColumn<int>("cells");
    QTest::addColumn<bool>("grey");
    QTest::newRow("8 x 8 grey: a cell is 4 x 4 pixels") << 8 << true;
    QTest::newRow("28 x 28: pixels fall on one or two cells") << 28 << false;
    QTest::newRow("64 x 64 grey: a pixel shows the darkest of four") << 64 << true;
}

// A sample of another shape fills its digit's 32 x 32 square: each pixel the darkest picture
// grey of the cells it falls on, so no stroke is lost at 64 cells and none doubled at 8.
void TestDataSetSheet::cellsOfOtherShapesFillTheSameSquare()
{
    QFETCH(int, cells);
    QFETCH(bool, grey);
    DigitSample sample;
    sample.cells = CellGrid(cells, 4, grey);
    for (int i = 0; i < cells; ++i)
        sample.cells.addInk(i, (i * 5) % cells, 1 + i % 4); // shares 1/4 to 4/4
    SheetInFolder scratch;
    DataSetSheet &sheet = scratch.sheet;
    sheet.beginFolder(QStringLiteral("a"));
    sheet.addDigit(2, sample);
    // A full page is put away and read back, as every page but the last of a large run is.
    for (int folder = 1; folder < DataSetSheet::kFoldersPerPage; ++folder)
        sheet.beginFolder(QStringLiteral("f%1").arg(folder));
    const QImage image = sheet.page(0);
    const int left = DataSetSheet::kCellsLeft + 2 * DataSetSheet::kPitch + 1;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            int darkest = 255;
            for (int cy = y * cells / 32; cy < std::max(y * cells / 32 + 1, ((y + 1) * cells + 31) / 32);
                 ++cy)
                for (int cx = x * cells / 32; cx < std::max(x * cells / 32 + 1, ((x + 1) * cells + 31) / 32);
                     ++cx)
                    darkest = std::min(darkest, int(sample.cells.pictureGrey(cx, cy)));
            QVERIFY2(qGray(image.pixel(left + x, 1 + y)) == darkest,
                     qPrintable(QStringLiteral("pixel (%1, %2): %3, expected %4")
                                    .arg(x)
                                    .arg(y)
                                    .arg(qGray(image.pixel(left + x, 1 + y)))
                                    .arg(darkest)));
        }
    QCOMPARE(qGray(image.pixel(DataSetSheet::kCellsLeft + 1, 1)), int(DataSetSheet::kFrameGrey));
}

void TestDataSetSheet::labelsLeadToTheFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("shownAs"); // a folder whose label is the same; "" for the number alone

    QTest::newRow("a path: its last part") << QStringLiteral("/scans/white/0400") << QStringLiteral("0400");
    QTest::newRow("a trailing separator") << QStringLiteral("white/w-17_b.x/") << QStringLiteral("w-17_b.x");
    // This row and the next one sit on either side of the length limit: a name that is too long is
    // dropped whole, not shortened.
    QTest::newRow("twelve characters fit")
        << QStringLiteral("abcdefghijkl") << QStringLiteral("abcdefghijkl");
    QTest::newRow("thirteen do not") << QStringLiteral("abcdefghijklm") << QString();
    QTest::newRow("a space") << QStringLiteral("my scans") << QString();
    QTest::newRow("a letter the font lacks") << QStringLiteral("Müller") << QString();
    QTest::newRow("the root, given as nothing") << QString() << QString();
    QTest::newRow("the root") << QStringLiteral("/") << QString();
}

// A label shows the folder's number and, where it fits, the last part of its path: two labels
// are the same picture exactly when they show the same number and name.
void TestDataSetSheet::labelsLeadToTheFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, shownAs);
    const QImage label = DataSetSheet::label(7, folder);
    QCOMPARE(label.size(), QSize(DataSetSheet::kLabelPixels, DataSetSheet::kCellPixels));
    QVERIFY2(label == DataSetSheet::label(7, shownAs),
             qPrintable(testsupport::firstPixelDifference(label, DataSetSheet::label(7, shownAs))));
    // Keeps the comparison above from passing for the wrong reason: if labels never drew a name,
    // they would all equal the number alone, and the rows with a name fail here.
    QCOMPARE(label == DataSetSheet::label(7, QString()), shownAs.isEmpty());
    // The number must count even when the name is the same: 1 is another digit, 70 starts with the
    // same one.
    QVERIFY(label != DataSetSheet::label(1, folder));
    QVERIFY(label != DataSetSheet::label(70, folder));
    // Seven digits no longer fit at the cells' scale and are drawn smaller, still apart.
    QVERIFY(DataSetSheet::label(1234567, folder) != DataSetSheet::label(1234568, folder));
}

// Each character the labels use has a glyph of its own, so no two names look alike.
void TestDataSetSheet::everyGlyphIsItsOwn()
{
    namespace font = digitprep::pixelfont;
    // Ten digits, 52 letters and three signs: 65 characters.
    const QString characters =
        QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_.");
    QVERIFY(font::canDraw(characters));
    // In "a#" a single character without a glyph is enough to refuse the whole text.
    for (const QString &other :
         {QStringLiteral(" "), QStringLiteral("/"), QStringLiteral("é"), QStringLiteral("a#")})
        QVERIFY2(!font::canDraw(other), qPrintable(other));
    std::set<QByteArray> glyphs;
    for (const QChar character : characters) {
        // Just large enough for one character at scale 2.
        QImage image(font::textWidth(1, 2), font::kGlyphHeight * 2, QImage::Format_Grayscale8);
        image.fill(255);
        font::drawText(image, 0, 0, QStringView(&character, 1), 2);
        const QByteArray pixels(reinterpret_cast<const char *>(image.constBits()), int(image.sizeInBytes()));
        QVERIFY2(pixels.contains('\0'), qPrintable(QStringLiteral("'%1' is blank").arg(character)));
        QVERIFY2(glyphs.insert(pixels).second,
                 qPrintable(QStringLiteral("'%1' looks like another").arg(character)));
    }
}

void TestDataSetSheet::sheetIsCutIntoPages_data()
{
    QTest::addColumn<int>("folders");
    QTest::addColumn<QList<int>>("heights");

    // A page is 33 pixels per row and one closing line: 496 rows give 16,369, while 497 would give
    // 16,402 and pass the limit of 16,384. 1200 folders leave 1200 - 992 = 208 rows for the third
    // page.
    QTest::newRow("no folders: the frame line") << 0 << QList<int>{1};
    QTest::newRow("one folder") << 1 << QList<int>{34};
    QTest::newRow("a full page") << 496 << QList<int>{16369};
    QTest::newRow("one folder more") << 497 << QList<int>{16369, 34};
    QTest::newRow("three pages") << 1200 << QList<int>{16369, 16369, 208 * 33 + 1};
}

// Pages of at most 496 rows, none higher than 16,384 pixels, the rows in run order and numbered
// on through the pages.
void TestDataSetSheet::sheetIsCutIntoPages()
{
    QFETCH(int, folders);
    QFETCH(QList<int>, heights);
    SheetInFolder scratch;
    DataSetSheet &sheet = scratch.sheet;
    for (int folder = 0; folder < folders; ++folder) {
        sheet.beginFolder(QStringLiteral("f%1").arg(folder));
        sheet.addDigit(folder % 10, gridOf(folder));
    }
    QCOMPARE(sheet.pages(), heights.size());
    for (int index = 0; index < sheet.pages(); ++index) {
        const QImage page = sheet.page(index);
        QCOMPARE(page.height(), heights[index]);
        QVERIFY(page.height() <= 16384);
        for (int place = 0; place * 33 + 1 < page.height(); ++place) {
            const int folder = index * DataSetSheet::kFoldersPerPage + place;
            const int top = place * 33 + 1;
            const QImage label = DataSetSheet::label(folder + 1, QStringLiteral("f%1").arg(folder));
            QVERIFY2(region(page, 1, top, label) == label,
                     qPrintable(QStringLiteral("label of folder %1").arg(folder)));
            const Grid grid = gridOf(folder);
            const int left = DataSetSheet::kCellsLeft + (folder % 10) * 33 + 1;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    QVERIFY2(qGray(page.pixel(left + 2 * x, top + 2 * y)) == (grid.isInk(x, y) ? 0 : 255),
                             qPrintable(
                                 QStringLiteral("folder %1, grid cell (%2, %3)").arg(folder).arg(x).arg(y)));
        }
    }
}

void TestDataSetSheet::pagePaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("folders");
    QTest::addColumn<QStringList>("paths");

    QTest::newRow("one page keeps its name")
        << QStringLiteral("s.png") << qint64(496) << QStringList{QStringLiteral("s.png")};
    QTest::newRow("two pages") << QStringLiteral("out/s.png") << qint64(497)
                               << QStringList{QStringLiteral("out/s-001.png"),
                                              QStringLiteral("out/s-002.png")};
    QTest::newRow("a suffix in capitals")
        << QStringLiteral("S.PNG") << qint64(993)
        << QStringList{QStringLiteral("S-001.PNG"), QStringLiteral("S-002.PNG"), QStringLiteral("S-003.PNG")};
    QTest::newRow("no suffix") << QStringLiteral("sheet") << qint64(497)
                               << QStringList{QStringLiteral("sheet-001"), QStringLiteral("sheet-002")};
    QTest::newRow("a name that is a suffix alone")
        << QStringLiteral(".png") << qint64(497)
        << QStringList{QStringLiteral(".png-001"), QStringLiteral(".png-002")};
    QTest::newRow("a per cent sign in the folder and the name")
        << QStringLiteral("p%2/s%1%3.png") << qint64(497)
        << QStringList{QStringLiteral("p%2/s%1%3-001.png"), QStringLiteral("p%2/s%1%3-002.png")};
    QTest::newRow("a per cent sign without a suffix")
        << QStringLiteral("%2%3") << qint64(497)
        << QStringList{QStringLiteral("%2%3-001"), QStringLiteral("%2%3-002")};
}

void TestDataSetSheet::pagePaths()
{
    QFETCH(QString, path);
    QFETCH(qint64, folders);
    QFETCH(QStringList, paths);
    // Static, and given only the count: the names can be known before a sheet is filled.
    QCOMPARE(DataSetSheet::pagePaths(path, folders), paths);
}

void TestDataSetSheet::savedWholeAsPng_data()
{
    QTest::addColumn<int>("folders");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("one page") << 1 << QStringList{QStringLiteral("sheet.png")};
    // 500 folders make a full page of 496 rows and a second one of 4.
    QTest::newRow("two pages") << 500
                               << QStringList{QStringLiteral("sheet-001.png"),
                                              QStringLiteral("sheet-002.png")};
}

// Each page replaces what was there, and nothing else is left in the folder.
void TestDataSetSheet::savedWholeAsPng()
{
    QFETCH(int, folders);
    QFETCH(QStringList, files);
    QTemporaryDir dir;
    for (const QString &file : files) {
        QFile old(dir.filePath(file));
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("older") == 5);
    }
    WrittenFiles written;
    {
        DataSetSheet sheet(dir.filePath(QStringLiteral("sheet.png")), written);
        for (int folder = 0; folder < folders; ++folder) {
            sheet.beginFolder(QStringLiteral("f%1").arg(folder));
            sheet.addDigit(0, gridOf(folder));
        }
        // Until then the rows wait beside the sheet under a name of their own.
        const QStringList waiting = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(waiting.size(), files.size() + 1);
        for (const QString &name : waiting)
            QVERIFY2(files.contains(name) || name.startsWith(QLatin1String("sheet.png.")), qPrintable(name));
        sheet.save(written);
        for (int index = 0; index < files.size(); ++index) {
            const QImage saved(dir.filePath(files[index]), "PNG");
            QCOMPARE(saved.convertToFormat(QImage::Format_Grayscale8), sheet.page(index));
        }
    }
    // The rows' scratch file goes with the sheet.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), files);
}

// A flagged cell's frame lines take its flag's colour, the first of its flags that frames; its
// grid and every other pixel stay as the grey sheet has them, and marks of no flag leave the
// sheet grey.
void TestDataSetSheet::flaggedCellsAreFramedInTheirColour()
{
    SheetInFolder scratch;
    DataSetSheet &sheet = scratch.sheet;
    for (const char *folder : {"a", "b", "c"}) {
        sheet.beginFolder(QString::fromLatin1(folder));
        for (int digit = 0; digit < DataSetSheet::kDigits; ++digit)
            sheet.addDigit(digit, gridOf(digit));
    }
    sheet.markFlags(0, 4, 0);
    QCOMPARE(sheet.page(0).format(), QImage::Format_Grayscale8);
    const QImage grey = sheet.page(0).convertToFormat(QImage::Format_RGB32);
    sheet.markFlags(1, 3, digitprep::qualityflag::kSuspect | digitprep::qualityflag::kEdges);
    const QImage framed = sheet.page(0);
    QCOMPARE(framed.format(), QImage::Format_RGB32);
    const QRgb suspect = digitprep::flagColour(5);
    const QRect frame(DataSetSheet::kCellsLeft + 3 * DataSetSheet::kPitch, DataSetSheet::kPitch,
                      DataSetSheet::kPitch + 1, DataSetSheet::kPitch + 1);
    for (int y = 0; y < framed.height(); ++y)
        for (int x = 0; x < framed.width(); ++x) {
            const bool onFrame =
                frame.contains(x, y)
                && (x == frame.left() || x == frame.right() || y == frame.top() || y == frame.bottom());
            const QRgb expected = onFrame ? suspect : grey.pixel(x, y);
            QVERIFY2(framed.pixel(x, y) == expected,
                     qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(y)));
        }
}

void TestDataSetSheet::flagsReachTheirCellOnAnyPage_data()
{
    // Items are numbered folder * 10 + digit; folder 7 lacks digit 2, so no cell shows item 72.
    QTest::addColumn<QList<qint64>>("items");
    QTest::addColumn<bool>("byFolder");    // marked by folder and digit in place of item
    QTest::addColumn<bool>("readBetween"); // a page read between two marks
    const QList<qint64> items{3, 72, 4955, 4961, 9998};
    QList<qint64> reversed(items.crbegin(), items.crend());
    QTest::newRow("in run order, over three pages") << items << false << false;
    QTest::newRow("in reverse order") << reversed << false << false;
    QTest::newRow("a page read between marks") << reversed << false << true;
    QTest::newRow("by folder and digit, a page read between") << reversed << true << true;
}

// Flags marked once every row is in, in any order and between reads of the pages, frame the
// cells of their items on whichever page holds them, and nothing else; an item no cell shows
// frames nothing.
void TestDataSetSheet::flagsReachTheirCellOnAnyPage()
{
    QFETCH(QList<qint64>, items);
    QFETCH(bool, byFolder);
    QFETCH(bool, readBetween);
    constexpr int kFolders = 1000;
    const std::uint8_t flags = digitprep::qualityflag::kSuspect;
    const auto fill = [](DataSetSheet &sheet) {
        for (int folder = 0; folder < kFolders; ++folder) {
            sheet.beginFolder(QStringLiteral("f%1").arg(folder));
            for (int digit = 0; digit < DataSetSheet::kDigits; ++digit) {
                DigitSample sample;
                sample.grid = gridOf(folder + digit);
                if (folder != 7 || digit != 2)
                    sheet.addDigit(digit, sample, qint64(folder) * 10 + digit);
            }
        }
    };
    SheetInFolder plain;
    fill(plain.sheet);
    SheetInFolder scratch;
    DataSetSheet &sheet = scratch.sheet;
    fill(sheet);
    for (const qint64 item : items) {
        if (byFolder)
            sheet.markFlags(item / 10, int(item % 10), flags);
        else
            sheet.markItem(item, flags);
        if (readBetween)
            sheet.page(int(item % 3));
    }
    QCOMPARE(sheet.pages(), 3);
    const QRgb colour = digitprep::flagColour(digitprep::framingFlag(flags));
    for (int index = 0; index < sheet.pages(); ++index) {
        const QImage framed = sheet.page(index);
        // The grey page with the marked cells' frame lines drawn in the flag's colour.
        QImage expected = plain.sheet.page(index).convertToFormat(QImage::Format_RGB32);
        bool anyFrame = false;
        for (const qint64 item : items) {
            const qint64 place = item / 10 - qint64(index) * DataSetSheet::kFoldersPerPage;
            // Marked by folder, the cell of a missing digit takes its frame too.
            if ((item == 72 && !byFolder) || place < 0 || place >= DataSetSheet::kFoldersPerPage)
                continue;
            anyFrame = true;
            const int left = DataSetSheet::kCellsLeft + int(item % 10) * DataSetSheet::kPitch;
            const int top = int(place) * DataSetSheet::kPitch;
            for (int step = 0; step <= DataSetSheet::kPitch; ++step) {
                expected.setPixel(left + step, top, colour);
                expected.setPixel(left + step, top + DataSetSheet::kPitch, colour);
                expected.setPixel(left, top + step, colour);
                expected.setPixel(left + DataSetSheet::kPitch, top + step, colour);
            }
        }
        QCOMPARE(framed.format(), anyFrame ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
        QVERIFY2(framed.convertToFormat(QImage::Format_RGB32) == expected,
                 qPrintable(QStringLiteral("page %1: %2")
                                .arg(index)
                                .arg(testsupport::firstPixelDifference(framed, expected))));
    }
}

// The rows are kept beside the sheet from its start, so a sheet that could not be written is
// refused before a run rather than after it.
void TestDataSetSheet::aSheetWhoseFolderIsMissingFailsAtOnce()
{
    QTemporaryDir dir;
    WrittenFiles written;
    const QString path = dir.filePath(QStringLiteral("missing/sheet.png"));
    try {
        DataSetSheet sheet(path, written);
        QFAIL("made");
    } catch (const digitprep::Error &error) {
        QCOMPARE(error.message(), QStringLiteral("cannot write %1: No such file or directory").arg(path));
    }
}

// QImage can draw, save and load without a GUI application, so no platform has to be selected.
QTEST_GUILESS_MAIN(TestDataSetSheet)
#include "tst_datasetsheet.moc"
