#include "output/gridfile.h"

#include <QImage>
#include <QtTest>

using namespace digitprep;

Q_DECLARE_METATYPE(digitprep::Grid)

namespace {

Grid gridOf(std::initializer_list<QPoint> inkCells)
{
    Grid grid;
    for (const QPoint &cell : inkCells)
        grid.setInk(cell.x(), cell.y());
    return grid;
}

Grid fullGrid()
{
    Grid grid;
    grid.rows.fill(0xFFFF);
    return grid;
}

} // namespace

class TestGridFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void headerIsTheFixedOne();
    void standardReaderSeesInkBlack_data();
    void standardReaderSeesInkBlack();
};

// Stored pictures are compared byte for byte by later runs and by other tools, so the header
// never moves: 'BM', 822 bytes, pixels at 54, a 40-byte header, 16 x 16 bottom-up, one plane,
// 24 bits, no compression, 768 pixel bytes, 2835 pixels a metre both ways, no colour table.
void TestGridFile::headerIsTheFixedOne()
{
    const QByteArray expected = QByteArray::fromHex("424d36030000000000003600000028000000"
                                                    "10000000100000000100180000000000"
                                                    "00030000130b0000130b000000000000"
                                                    "00000000");
    const QByteArray file = gridFileBytes(gridOf({{3, 7}}));
    QCOMPARE(file.size(), 822);
    QCOMPARE(file.left(54).toHex(), expected.toHex());
    QCOMPARE(gridFileBytes(Grid()).left(54), expected);
}

void TestGridFile::standardReaderSeesInkBlack_data()
{
    QTest::addColumn<Grid>("grid");
    QTest::newRow("no ink") << Grid();
    QTest::newRow("all ink") << fullGrid();
    // Cells near only one corner and one edge tell a flipped or shifted row order apart.
    QTest::newRow("top-left corner and (4, 9)") << gridOf({{0, 0}, {4, 9}});
    QTest::newRow("bottom-right corner") << gridOf({{15, 15}});
    QTest::newRow("first row") << gridOf({{0, 0}, {1, 0}, {2, 0}, {15, 0}});
    QTest::newRow("last column") << gridOf({{15, 0}, {15, 5}, {15, 14}});
}

void TestGridFile::standardReaderSeesInkBlack()
{
    QFETCH(Grid, grid);
    const QImage read = QImage::fromData(gridFileBytes(grid), "BMP");
    QCOMPARE(read.size(), QSize(kGridSize, kGridSize));
    QCOMPARE(read.dotsPerMeterX(), 2835);
    QCOMPARE(read.dotsPerMeterY(), 2835);
    for (int y = 0; y < kGridSize; ++y)
        for (int x = 0; x < kGridSize; ++x)
            QVERIFY2(read.pixel(x, y) == (grid.isInk(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255)),
                     qPrintable(QStringLiteral("cell (%1, %2)").arg(x).arg(y)));
}

QTEST_GUILESS_MAIN(TestGridFile)
#include "tst_gridfile.moc"
