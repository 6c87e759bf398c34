/*
 * Tests the way from a grey plane to a line of text: finding the ink bounds, deriving the crop
 * size, reducing the crop to 16 x 16 cells and writing the cells and the label. The reduction is
 * compared with referenceGrid, which repeats the work in a slow but plain way, while bounds, crop
 * sizes and text are compared with values written out by hand. Random pictures use fixed seeds, so
 * a failure can be repeated.
 */
#include "planes.h"
#include "sample/bounds.h"
#include "sample/sample.h"

#include <QRandomGenerator>
#include <QtTest>

#include <vector>

using namespace digitprep;
using testsupport::fillRect;
using testsupport::planeFromImage;
using testsupport::randomPlane;
using testsupport::whitePicture;

// Needed for the Grid column of encodeGrid_data; it has to stay outside the namespaces.
Q_DECLARE_METATYPE(digitprep::Grid)

namespace {

// The stretch done the slow, obvious way: blow the binarised crop up 16 times in each axis by
// repeating pixels; cell (cx, cy) is then the block [cx*w, (cx+1)*w) x [cy*h, (cy+1)*h) of the
// big picture and is ink exactly when that block holds a black pixel.
Grid referenceGrid(const GrayPlane &plane, int left, int top, int width, int height)
{
    Grid grid;
    for (int cy = 0; cy < 16; ++cy)
        for (int cx = 0; cx < 16; ++cx) {
            bool black = false;
            // Dividing a big coordinate by 16 leads back to the source pixel. With width 5, cell 3
            // takes big columns 15 to 19, which are source columns 0 and 1, so in a small crop one
            // pixel can ink several cells. Both loops stop at the first black pixel.
            for (int bigY = cy * height; !black && bigY < (cy + 1) * height; ++bigY)
                for (int bigX = cx * width; !black && bigX < (cx + 1) * width; ++bigX)
                    black = plane.row(top + bigY / 16)[left + bigX / 16] <= 127;
            if (black)
                grid.setInk(cx, cy);
        }
    return grid;
}

// Names the first differing cell, row by row, with ink shown as 1 and blank as 0. Equal grids give
// a null string.
QString firstDifference(const Grid &actual, const Grid &expected)
{
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (actual.isInk(x, y) != expected.isInk(x, y))
                return QStringLiteral("cell (%1, %2): got %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(actual.isInk(x, y))
                    .arg(expected.isInk(x, y));
    return QString();
}

// A macro, so that a failing QVERIFY2 returns from the test itself and reports its line. Both
// arguments are written out twice, so they must be free of side effects.
#define COMPARE_GRIDS(actual, expected) \
    QVERIFY2((actual) == (expected), qPrintable(firstDifference((actual), (expected))))

} // namespace

class TestSample : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stretchMatchesReference_data();
    void stretchMatchesReference();
    void cropExcludesLastInkColumnAndRow();
    void cropOf16By16CarriesOverOneToOne();
    void binarisationThreshold();
    void blankImage();
    void emptyCrop_data();
    void emptyCrop();
    void encodeGrid_data();
    void encodeGrid();
    void labels_data();
    void labels();
};

void TestSample::stretchMatchesReference_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("blackPermille");

    QTest::newRow("1 x 1 black") << 1 << 1 << 1000;
    QTest::newRow("1 x 1 white") << 1 << 1 << 0;
    // One axis is stretched and the other shrunk in the same crop, here and in the next row.
    QTest::newRow("1 x 40") << 1 << 40 << 100;
    QTest::newRow("40 x 1") << 40 << 1 << 100;
    QTest::newRow("5 x 9, both axes smaller than 16") << 5 << 9 << 200;
    QTest::newRow("15 x 17") << 15 << 17 << 30;
    QTest::newRow("16 x 16") << 16 << 16 << 300;
    QTest::newRow("17 x 15") << 17 << 15 << 30;
    QTest::newRow("16 x 100, width equal, height larger") << 16 << 100 << 10;
    QTest::newRow("33 x 50") << 33 << 50 << 5;
    QTest::newRow("300 x 7") << 300 << 7 << 3;
    QTest::newRow("7 x 300") << 7 << 300 << 3;
    // About 10 black pixels for 256 cells: most cells hang on a single pixel or none, so one that
    // is lost or put in the wrong cell shows up.
    QTest::newRow("100 x 100 sparse") << 100 << 100 << 1;
    QTest::newRow("70 x 420 sparse, several bands of rows per cell") << 70 << 420 << 1;
}

void TestSample::stretchMatchesReference()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, blackPermille);
    // Crop from inside a larger plane, so offsets matter too.
    const GrayPlane plane = randomPlane(width + 7, height + 5, blackPermille, quint32(width * 1000 + height));
    // The crop starts at (3, 2) in a plane 7 wider and 5 higher, which leaves 4 columns to its
    // right and 3 rows below. Reading past the crop would pick up pixels that do not belong to it.
    COMPARE_GRIDS(reduceCrop(plane, 3, 2, width, height), referenceGrid(plane, 3, 2, width, height));
}

void TestSample::cropExcludesLastInkColumnAndRow()
{
    // Ink spans (10, 20) to (29, 59) inclusive: markers on the four edges, sparse ink inside.
    QImage picture = whitePicture(50, 80);
    QRandomGenerator random(7);
    // The sparse ink keeps clear of the outermost rows and columns, so each marker below is the
    // only ink on its edge and alone decides that bound.
    for (int y = 21; y < 59; ++y)
        for (int x = 11; x < 29; ++x)
            if (random.bounded(40) == 0)
                picture.setPixel(x, y, qRgb(0, 0, 0));
    picture.setPixel(10, 40, qRgb(0, 0, 0));
    picture.setPixel(29, 33, qRgb(0, 0, 0));
    picture.setPixel(17, 20, qRgb(0, 0, 0));
    picture.setPixel(25, 59, qRgb(0, 0, 0));
    const GrayPlane plane = planeFromImage(picture);

    const Bounds bounds = FindBounds(plane);
    QVERIFY(bounds == (Bounds{10, 20, 29, 59}));
    const CropSize crop = cropSize(bounds);
    // The size is the plain difference, 29 - 10 = 19, one less than the 20 columns that the ink
    // spans; likewise 59 - 20 = 39 for the rows.
    QCOMPARE(crop.nw, 19);
    QCOMPARE(crop.nh, 39);
    // Columns 10 to 28 and rows 20 to 58: the markers on column 29 and row 59 are left out.
    COMPARE_GRIDS(reduceCrop(plane, bounds.sx, bounds.sy, crop.nw, crop.nh),
                  referenceGrid(plane, 10, 20, 19, 39));
}

// At 16 x 16 the block of a cell is exactly one source pixel, so nothing may spread to a neighbour
// or be merged.
void TestSample::cropOf16By16CarriesOverOneToOne()
{
    const GrayPlane plane = randomPlane(16, 16, 400, 16);
    const Grid grid = reduceCrop(plane, 0, 0, 16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            QVERIFY2(grid.isInk(x, y) == (plane.row(y)[x] <= 127),
                     qPrintable(QStringLiteral("cell (%1, %2)").arg(x).arg(y)));
}

void TestSample::binarisationThreshold()
{
    QImage picture = whitePicture(16, 16);
    picture.setPixel(3, 4, qRgb(127, 127, 127));
    // 128 is the lowest level that turns white, so this cell is missing from the expected grid.
    picture.setPixel(10, 12, qRgb(128, 128, 128));
    // The sum 382 divided by 3 is 127.33, which is cut to 127 and therefore black.
    picture.setPixel(11, 2, qRgb(129, 127, 126)); // average 127
    const Grid grid = reduceCrop(planeFromImage(picture), 0, 0, 16, 16);
    Grid expected;
    expected.setInk(3, 4);
    expected.setInk(11, 2);
    COMPARE_GRIDS(grid, expected);
}

void TestSample::blankImage()
{
    const GrayPlane plane = planeFromImage(whitePicture(40, 30));
    const Bounds bounds = FindBounds(plane);
    const CropSize crop = cropSize(bounds);
    // With no ink the edges keep their crossed starting values, and the differences come out as
    // minus the width and minus the height. reduceCrop has to take such sizes as a crop without
    // pixels.
    QCOMPARE(crop.nw, -40);
    QCOMPARE(crop.nh, -30);
    const Grid grid = reduceCrop(plane, bounds.sx, bounds.sy, crop.nw, crop.nh);
    QCOMPARE(gridText(grid), QStringLiteral("0.0000 ").repeated(256));
}

void TestSample::emptyCrop_data()
{
    QTest::addColumn<QImage>("picture");
    QImage column = whitePicture(20, 20);
    // Left and right bounds are both 7, so the width is 7 - 7 = 0 while the height is 15 - 2 = 13.
    // The second picture is the opposite case, 16 wide and 0 high.
    fillRect(column, 7, 2, 7, 15, qRgb(0, 0, 0));
    QTest::newRow("ink one pixel wide") << column;
    QImage row = whitePicture(20, 20);
    fillRect(row, 2, 9, 18, 9, qRgb(0, 0, 0));
    QTest::newRow("ink one pixel high") << row;
}

// A crop of width or height 0 has no pixels to stretch: the grid has no ink.
void TestSample::emptyCrop()
{
    QFETCH(QImage, picture);
    const GrayPlane plane = planeFromImage(picture);
    const Bounds bounds = FindBounds(plane);
    const CropSize crop = cropSize(bounds);
    QVERIFY(crop.nw == 0 || crop.nh == 0);
    QVERIFY(reduceCrop(plane, bounds.sx, bounds.sy, crop.nw, crop.nh) == Grid());
}

void TestSample::encodeGrid_data()
{
    QTest::addColumn<Grid>("grid");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no ink") << Grid() << QStringLiteral("0.0000 ").repeated(256);
    Grid full;
    // Each row is a set of 16 bits, one per column, so 0xFFFF inks the full row.
    full.rows.fill(0xFFFF);
    QTest::newRow("all ink") << full << QStringLiteral("1.0000 ").repeated(256);
    Grid topLeft;
    topLeft.setInk(0, 0);
    QTest::newRow("top-left cell only")
        << topLeft << QStringLiteral("1.0000 ") + QStringLiteral("0.0000 ").repeated(255);
    Grid secondRow;
    // The field number is y * 16 + x, here 16 + 15 = 31. With the axes swapped it would be 241, so
    // this cell tells the two orders apart.
    secondRow.setInk(15, 1);
    QTest::newRow("field 31 is column 15 of row 1")
        << secondRow
        << QStringLiteral("0.0000 ").repeated(31) + QStringLiteral("1.0000 ")
               + QStringLiteral("0.0000 ").repeated(224);
}

void TestSample::encodeGrid()
{
    QFETCH(Grid, grid);
    QFETCH(QString, expected);
    const QString text = gridText(grid);
    // 256 fields of 7 characters, the space after the last one included.
    QCOMPARE(text.size(), 1792);
    QCOMPARE(text, expected);
}

void TestSample::labels_data()
{
    QTest::addColumn<int>("digit");
    QTest::addColumn<QString>("label");
    QTest::newRow("0") << 0 << QStringLiteral("1 0 0 0 0 0 0 0 0 0");
    QTest::newRow("3") << 3 << QStringLiteral("0 0 0 1 0 0 0 0 0 0");
    QTest::newRow("7") << 7 << QStringLiteral("0 0 0 0 0 0 0 1 0 0");
    QTest::newRow("9") << 9 << QStringLiteral("0 0 0 0 0 0 0 0 0 1");
}

void TestSample::labels()
{
    QFETCH(int, digit);
    QFETCH(QString, label);
    const QString line = sampleLine(Grid(), digit);
    // The label adds ten figures and nine spaces, 1792 + 19 = 1811, so nothing may follow the last
    // figure, not even a line break.
    QCOMPARE(line.size(), 1811);
    QCOMPARE(line.mid(1792), label);
    // Counting fields over the whole line, the label's "1" is field 256 + d.
    QCOMPARE(line.split(QLatin1Char(' ')).indexOf(QStringLiteral("1")), 256 + digit);
}

QTEST_GUILESS_MAIN(TestSample)
#include "tst_sample.moc"
