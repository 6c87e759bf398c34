#include "planes.h"
#include "sample/cellgrid.h"
#include "sample/normalise.h"
#include "sample/sample.h"

#include <QtTest>

#include <cmath>

using namespace digitprep;
using testsupport::fillRect;
using testsupport::planeFromImage;
using testsupport::randomPlane;
using testsupport::whitePicture;

namespace {

// The area average done the slow, obvious way: blow the binarised crop up `size` times in each
// axis by repeating pixels; cell (cx, cy) is then the block [cx*w, (cx+1)*w) x [cy*h, (cy+1)*h)
// of the big picture, and its ink is the number of black big pixels in it, out of w*h.
std::int64_t referenceInk(const GrayPlane &plane, int left, int top, int width, int height, int size, int cx,
                          int cy)
{
    std::int64_t black = 0;
    for (int bigY = cy * height; bigY < (cy + 1) * height; ++bigY)
        for (int bigX = cx * width; bigX < (cx + 1) * width; ++bigX)
            black += plane.row(top + bigY / size)[left + bigX / size] <= 127;
    return black;
}

// A plane whose top-left crop of width x height has exactly `black` black pixels in its first
// cell when reduced to 8 x 8 cells of (width / 8) x (height / 8) pixels.
GrayPlane firstCellWithBlack(int width, int height, int black)
{
    QImage picture = whitePicture(width, height);
    for (int i = 0; i < black; ++i)
        picture.setPixel(i % (width / 8), i / (width / 8), qRgb(0, 0, 0));
    return planeFromImage(picture);
}

double share(const CellGrid &cells, int x, int y)
{
    return double(cells.ink(x, y)) / double(cells.area());
}

// The largest difference between the shares of two grids of one size.
double largestDifference(const CellGrid &a, const CellGrid &b)
{
    double largest = 0;
    for (int y = 0; y < a.size(); ++y)
        for (int x = 0; x < a.size(); ++x)
            largest = std::max(largest, std::abs(share(a, x, y) - share(b, x, y)));
    return largest;
}

double totalInk(const CellGrid &cells)
{
    double total = 0;
    for (int y = 0; y < cells.size(); ++y)
        for (int x = 0; x < cells.size(); ++x)
            total += share(cells, x, y);
    return total;
}

} // namespace

class TestCellGrid : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void areaAverageMatchesReference_data();
    void areaAverageMatchesReference();
    void sixteenCellsHaveInkExactlyWhereTheDefaultGridHas_data();
    void sixteenCellsHaveInkExactlyWhereTheDefaultGridHas();
    void greyFields_data();
    void greyFields();
    void binaryFieldsOfAnySize();
    void emptyCrop();
    void normalisedSquareFillsTheCentredBox();
    void normalisedKeepsTheAspectRatio();
    void normalisedIgnoresPlaceAndSize();
    void normalisedStandsSlantedInkUpright();
    void normalisedWithoutBlack_data();
    void normalisedWithoutBlack();
};

void TestCellGrid::areaAverageMatchesReference_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("blackPermille");

    QTest::newRow("1 x 1 black into 8") << 1 << 1 << 8 << 1000;
    QTest::newRow("5 x 9 into 28, smaller than the grid") << 5 << 9 << 28 << 300;
    QTest::newRow("16 x 16 into 16") << 16 << 16 << 16 << 300;
    QTest::newRow("33 x 50 into 28") << 33 << 50 << 28 << 200;
    QTest::newRow("90 x 7 into 64") << 90 << 7 << 64 << 100;
    QTest::newRow("61 x 83 into 8") << 61 << 83 << 8 << 500;
}

void TestCellGrid::areaAverageMatchesReference()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, size);
    QFETCH(int, blackPermille);
    const GrayPlane plane = randomPlane(width + 4, height + 3, blackPermille, quint32(width * 97 + size));
    const CellGrid cells = reduceCropToCells(plane, 2, 1, width, height, size, true);
    QCOMPARE(cells.size(), size);
    QCOMPARE(cells.area(), std::int64_t(width) * height);
    for (int cy = 0; cy < size; ++cy)
        for (int cx = 0; cx < size; ++cx)
            QVERIFY2(cells.ink(cx, cy) == referenceInk(plane, 2, 1, width, height, size, cx, cy),
                     qPrintable(QStringLiteral("cell (%1, %2): %3 of %4, expected %5")
                                    .arg(cx)
                                    .arg(cy)
                                    .arg(cells.ink(cx, cy))
                                    .arg(cells.area())
                                    .arg(referenceInk(plane, 2, 1, width, height, size, cx, cy))));
}

void TestCellGrid::sixteenCellsHaveInkExactlyWhereTheDefaultGridHas_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("blackPermille");
    QTest::newRow("7 x 300") << 7 << 300 << 3;
    QTest::newRow("15 x 17") << 15 << 17 << 30;
    QTest::newRow("100 x 100 sparse") << 100 << 100 << 1;
    QTest::newRow("70 x 420 sparse") << 70 << 420 << 1;
    QTest::newRow("250 x 310 dense") << 250 << 310 << 600;
}

void TestCellGrid::sixteenCellsHaveInkExactlyWhereTheDefaultGridHas()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, blackPermille);
    const GrayPlane plane = randomPlane(width, height, blackPermille, quint32(height));
    const Grid grid = reduceCrop(plane, 0, 0, width, height);
    const CellGrid cells = reduceCropToCells(plane, 0, 0, width, height, 16, true);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            QVERIFY2(cells.isInk(x, y) == grid.isInk(x, y),
                     qPrintable(QStringLiteral("cell (%1, %2)").arg(x).arg(y)));
    // The binary form of the same cells is the default text itself.
    QCOMPARE(cellGridText(reduceCropToCells(plane, 0, 0, width, height, 16, false)), gridText(grid));
}

void TestCellGrid::greyFields_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("black");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("level");

    QTest::newRow("7 of 16") << 32 << 32 << 7 << QStringLiteral("0.4375 ") << 112;        // 111.5625
    QTest::newRow("a half rounds up") << 64 << 32 << 1 << QStringLiteral("0.0313 ") << 8; // 1/32
    QTest::newRow("full") << 32 << 32 << 16 << QStringLiteral("1.0000 ") << 255;
    QTest::newRow("none") << 32 << 32 << 0 << QStringLiteral("0.0000 ") << 0;
    // 1 of 22,500 pixels is 0.0000444 and 255 * that 0.011: a cell with ink stays above 0.
    QTest::newRow("a speck is never 0") << 1200 << 1200 << 1 << QStringLiteral("0.0001 ") << 1;
}

void TestCellGrid::greyFields()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, black);
    QFETCH(QString, field);
    QFETCH(int, level);
    const CellGrid cells =
        reduceCropToCells(firstCellWithBlack(width, height, black), 0, 0, width, height, 8, true);
    const QString text = cellGridText(cells);
    QCOMPARE(text.size(), 64 * 7);
    QCOMPARE(text.left(7), field);
    QCOMPARE(text.mid(7), QStringLiteral("0.0000 ").repeated(63));
    QCOMPARE(int(cells.level(0, 0)), level);
    QCOMPARE(int(cells.pictureGrey(0, 0)), 255 - level);
}

void TestCellGrid::binaryFieldsOfAnySize()
{
    const CellGrid cells = reduceCropToCells(firstCellWithBlack(280, 280, 1), 0, 0, 280, 280, 28, false);
    QCOMPARE(cellGridText(cells),
             QStringLiteral("1.0000 ") + QStringLiteral("0.0000 ").repeated(28 * 28 - 1));
    QCOMPARE(int(cells.level(0, 0)), 1);
    QCOMPARE(int(cells.pictureGrey(0, 0)), 0);
    QCOMPARE(int(cells.pictureGrey(1, 0)), 255);
}

void TestCellGrid::emptyCrop()
{
    const GrayPlane plane = randomPlane(10, 10, 1000, 1);
    for (const bool normalise : {false, true}) {
        const CellGrid cells = normalise ? normaliseCropToCells(plane, 0, 0, -10, 0, 20, true)
                                         : reduceCropToCells(plane, 0, 0, 0, -10, 20, true);
        QCOMPARE(cells.size(), 20);
        QCOMPARE(cellGridText(cells), QStringLiteral("0.0000 ").repeated(400));
    }
}

// A filled square is upright already: scaled to 13 cells and centred, it covers [1.5, 14.5) in
// both axes, so the cells on its edges are half ink and its corners a quarter.
void TestCellGrid::normalisedSquareFillsTheCentredBox()
{
    QImage picture = whitePicture(60, 60);
    fillRect(picture, 7, 11, 46, 50, qRgb(0, 0, 0)); // 40 x 40, off the middle of the crop
    const CellGrid cells = normaliseCropToCells(planeFromImage(picture), 0, 0, 60, 60, 16, true);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            auto along = [](int c) { return c == 0 || c == 15 ? 0.0 : (c == 1 || c == 14 ? 0.5 : 1.0); };
            QVERIFY2(std::abs(share(cells, x, y) - along(x) * along(y)) < 1e-5,
                     qPrintable(QStringLiteral("cell (%1, %2): %3").arg(x).arg(y).arg(share(cells, x, y))));
        }
}

// A bar four times as high as it is wide spans 13 cells high and 3.25 wide, in the middle.
void TestCellGrid::normalisedKeepsTheAspectRatio()
{
    QImage picture = whitePicture(30, 50);
    fillRect(picture, 10, 5, 19, 44, qRgb(0, 0, 0));
    const CellGrid cells = normaliseCropToCells(planeFromImage(picture), 0, 0, 30, 50, 16, true);
    QVERIFY(std::abs(totalInk(cells) - 13.0 * 3.25) < 1e-4);
    for (int x = 0; x < 16; ++x) {
        // Columns [6.375, 9.625): 6 and 9 are 0.625 ink, 7 and 8 full, the rest blank.
        const double expected = x == 6 || x == 9 ? 0.625 : (x == 7 || x == 8 ? 1.0 : 0.0);
        QVERIFY2(std::abs(share(cells, x, 8) - expected) < 1e-5, qPrintable(QString::number(x)));
    }
}

// The same digit drawn three times as large, elsewhere in a larger crop, gives the same cells.
// It is its own mirror image, so it has no slant to stand upright, which a row at a time would do
// in steps of a different height at each size.
void TestCellGrid::normalisedIgnoresPlaceAndSize()
{
    const GrayPlane half = randomPlane(6, 15, 450, 5);
    QImage small = whitePicture(12, 15);
    QImage large = whitePicture(50, 60);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 6; ++x)
            if (half.row(y)[x] <= 127)
                for (const int column : {x, 11 - x}) {
                    small.setPixel(column, y, qRgb(0, 0, 0));
                    fillRect(large, 9 + 3 * column, 6 + 3 * y, 11 + 3 * column, 8 + 3 * y, qRgb(0, 0, 0));
                }
    const CellGrid fromSmall = normaliseCropToCells(planeFromImage(small), 0, 0, 12, 15, 28, true);
    const CellGrid fromLarge = normaliseCropToCells(planeFromImage(large), 0, 0, 50, 60, 28, true);
    QVERIFY(totalInk(fromSmall) > 20);
    QVERIFY2(largestDifference(fromSmall, fromLarge) < 1e-5,
             qPrintable(QString::number(largestDifference(fromSmall, fromLarge))));
}

// A bar slanted by a quarter of a pixel a row is stood upright: its cells are nearly those of
// the upright bar, far from what scaling the slanted one alone gives.
void TestCellGrid::normalisedStandsSlantedInkUpright()
{
    QImage upright = whitePicture(80, 90);
    fillRect(upright, 30, 5, 41, 84, qRgb(0, 0, 0));
    QImage slanted = whitePicture(80, 90);
    for (int y = 5; y <= 84; ++y)
        fillRect(slanted, 20 + y / 4, y, 31 + y / 4, y, qRgb(0, 0, 0));
    const CellGrid straight = normaliseCropToCells(planeFromImage(upright), 0, 0, 80, 90, 16, true);
    const CellGrid deskewed = normaliseCropToCells(planeFromImage(slanted), 0, 0, 80, 90, 16, true);
    QVERIFY2(largestDifference(straight, deskewed) < 0.1,
             qPrintable(QString::number(largestDifference(straight, deskewed))));
    QCOMPARE(totalInk(deskewed) > 0, true);
}

void TestCellGrid::normalisedWithoutBlack_data()
{
    QTest::addColumn<int>("average");
    QTest::newRow("white") << 255;
    QTest::newRow("light grey, ink for the bounds but white once binarised") << 128;
}

void TestCellGrid::normalisedWithoutBlack()
{
    QFETCH(int, average);
    QImage picture = whitePicture(20, 20);
    fillRect(picture, 0, 0, 19, 19, qRgb(average, average, average));
    const CellGrid cells = normaliseCropToCells(planeFromImage(picture), 0, 0, 20, 20, 16, false);
    QCOMPARE(cellGridText(cells), QStringLiteral("0.0000 ").repeated(256));
}

QTEST_GUILESS_MAIN(TestCellGrid)
#include "tst_cellgrid.moc"
