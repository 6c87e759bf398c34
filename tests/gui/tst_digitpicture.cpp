#include "digitpicture.h"
#include "output/gridfile.h"

#include <QImage>
#include <QtTest>

using namespace digitprep;

Q_DECLARE_METATYPE(digitprep::Grid)

class TestDigitPicture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pictureIsTheSavedFile_data();
    void pictureIsTheSavedFile();
};

void TestDigitPicture::pictureIsTheSavedFile_data()
{
    QTest::addColumn<Grid>("grid");
    Grid corners;
    corners.setInk(0, 0);
    corners.setInk(15, 15);
    corners.setInk(4, 9);
    Grid full;
    full.rows.fill(0xFFFF);
    QTest::newRow("no ink") << Grid();
    QTest::newRow("corners and (4, 9)") << corners;
    QTest::newRow("all ink") << full;
}

// The log line's picture shows what the run saved: the saved file read back by a standard
// reader, cell for cell, ink black and the rest pure white.
void TestDigitPicture::pictureIsTheSavedFile()
{
    QFETCH(Grid, grid);
    const QImage picture = gridPicture(grid);
    const QImage saved = QImage::fromData(gridFileBytes(grid), "BMP");
    QCOMPARE(picture.size(), QSize(kGridSize, kGridSize));
    QCOMPARE(saved.size(), picture.size());
    for (int y = 0; y < kGridSize; ++y)
        for (int x = 0; x < kGridSize; ++x) {
            const QRgb expected = grid.isInk(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
            QCOMPARE(picture.pixel(x, y), expected);
            QCOMPARE(saved.pixel(x, y), expected);
        }
}

QTEST_GUILESS_MAIN(TestDigitPicture)
#include "tst_digitpicture.moc"
