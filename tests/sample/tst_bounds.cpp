#include "decode/bitmapdecoder.h"
#include "bmpbuilder.h"
#include "planes.h"
#include "sample/bounds.h"

#include <QtTest>

using namespace digitprep;
using testsupport::fillRect;
using testsupport::whitePicture;

Q_DECLARE_METATYPE(digitprep::Bounds)

namespace {

QString describe(const Bounds &b)
{
    return QStringLiteral("sx=%1 sy=%2 ex=%3 ey=%4").arg(b.sx).arg(b.sy).arg(b.ex).arg(b.ey);
}

// A picture whose top-left corner comes from one blob and bottom-right from another, the
// horizontal and vertical extremes from different blobs again.
QImage twoBlobs()
{
    QImage image = whitePicture(50, 40);
    fillRect(image, 30, 3, 34, 8, qRgb(0, 0, 0)); // top-most, but not left-most
    fillRect(image, 4, 20, 9, 36, qRgb(0, 0, 0)); // left-most and bottom-most
    return image;
}

} // namespace

class TestBounds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findBounds_data();
    void findBounds();
    void sameBoundsWhateverTheStorage_data();
    void sameBoundsWhateverTheStorage();
};

void TestBounds::findBounds_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<Bounds>("expected");

    QTest::newRow("no ink: starting values stay") << whitePicture(28, 28) << Bounds{27, 27, -1, -1};
    QTest::newRow("0 x 0 image") << QImage() << Bounds{-1, -1, -1, -1};

    QImage single = whitePicture(20, 20);
    single.setPixel(5, 9, qRgb(0, 0, 0));
    QTest::newRow("one pixel") << single << Bounds{5, 9, 5, 9};

    QImage borders = whitePicture(33, 21);
    borders.setPixel(0, 10, qRgb(0, 0, 0));
    borders.setPixel(32, 4, qRgb(0, 0, 0));
    borders.setPixel(7, 0, qRgb(0, 0, 0));
    borders.setPixel(20, 20, qRgb(0, 0, 0));
    QTest::newRow("ink on all four borders") << borders << Bounds{0, 0, 32, 20};

    QTest::newRow("two blobs") << twoBlobs() << Bounds{4, 3, 34, 36};

    QImage nearWhiteRed = whitePicture(10, 10);
    nearWhiteRed.setPixel(3, 6, qRgb(254, 255, 255));
    QTest::newRow("(254, 255, 255) is ink") << nearWhiteRed << Bounds{3, 6, 3, 6};

    QImage nearWhiteBlue = whitePicture(10, 10);
    nearWhiteBlue.setPixel(8, 1, qRgb(255, 255, 254));
    QTest::newRow("(255, 255, 254) is ink") << nearWhiteBlue << Bounds{8, 1, 8, 1};

    QImage rectangle = whitePicture(30, 40);
    fillRect(rectangle, 5, 3, 14, 26, qRgb(10, 20, 30));
    QTest::newRow("filled rectangle") << rectangle << Bounds{5, 3, 14, 26};

    // Widths that are not a multiple of the scan's word size, ink only in the odd tail.
    QImage tail = whitePicture(19, 3);
    tail.setPixel(17, 1, qRgb(0, 0, 0));
    QTest::newRow("ink in the last partial word") << tail << Bounds{17, 1, 17, 1};

    QImage wide = whitePicture(1000, 2);
    wide.setPixel(999, 0, qRgb(200, 200, 200));
    wide.setPixel(1, 1, qRgb(200, 200, 200));
    QTest::newRow("wide rows, ink at both ends") << wide << Bounds{1, 0, 999, 1};

    // The widest row is neither the first nor the last ink row: the scan must not judge the rows
    // between by their margins alone.
    QImage middle = whitePicture(300, 9);
    fillRect(middle, 100, 1, 120, 1, qRgb(0, 0, 0));
    fillRect(middle, 70, 4, 71, 4, qRgb(0, 0, 0));
    fillRect(middle, 150, 6, 151, 6, qRgb(0, 0, 0));
    middle.setPixel(230, 7, qRgb(0, 0, 0));
    QTest::newRow("left-most ink in a middle row, right-most in the last") << middle << Bounds{70, 1, 230, 7};

    QTest::newRow("one white pixel") << whitePicture(1, 1) << Bounds{0, 0, -1, -1};
}

// FindBounds over the finished plane, and the row-by-row collection the decoder does, fed the
// rows bottom-up as most files store them and top-down.
void TestBounds::findBounds()
{
    QFETCH(QImage, picture);
    QFETCH(Bounds, expected);
    const GrayPlane plane = testsupport::planeFromImage(picture);
    const Bounds actual = FindBounds(plane);
    QVERIFY2(actual == expected,
             qPrintable(QStringLiteral("got %1, expected %2").arg(describe(actual), describe(expected))));

    InkBoundsCollector bottomUp(plane.width(), plane.height());
    InkBoundsCollector topDown(plane.width(), plane.height());
    for (int stored = 0; stored < plane.height(); ++stored) {
        bottomUp.takeRow(plane.height() - 1 - stored, plane.row(plane.height() - 1 - stored));
        topDown.takeRow(stored, plane.row(stored));
    }
    for (const Bounds &collected : {bottomUp.bounds(), topDown.bounds()})
        QVERIFY2(collected == expected, qPrintable(QStringLiteral("row by row: got %1, expected %2")
                                                       .arg(describe(collected), describe(expected))));
}

void TestBounds::sameBoundsWhateverTheStorage_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("topDown");
    QTest::newRow("24-bit") << int(testsupport::BmpKind::Rgb24) << false;
    QTest::newRow("24-bit top-down") << int(testsupport::BmpKind::Rgb24) << true;
    QTest::newRow("8-bit palette") << int(testsupport::BmpKind::Palette8) << false;
    QTest::newRow("16-bit 5-5-5") << int(testsupport::BmpKind::Rgb555) << false;
    QTest::newRow("16-bit 5-6-5 bit fields") << int(testsupport::BmpKind::Rgb565) << false;
    QTest::newRow("32-bit") << int(testsupport::BmpKind::Rgb32) << false;
}

// A 16-bit white that decodes to anything below 255 would make the whole image ink.
void TestBounds::sameBoundsWhateverTheStorage()
{
    QFETCH(int, kind);
    QFETCH(bool, topDown);
    const QByteArray bytes = testsupport::buildBmp(twoBlobs(), testsupport::BmpKind(kind), topDown);
    GrayPlane plane;
    InkBoundsCollector collector;
    decodeBitmap(bytes, QStringLiteral("blobs.bmp"), plane, &collector);
    const Bounds decoded = collector.bounds();
    const Bounds expected{4, 3, 34, 36};
    for (const Bounds &actual : {decoded, FindBounds(plane)})
        QVERIFY2(actual == expected,
                 qPrintable(QStringLiteral("got %1, expected %2").arg(describe(actual), describe(expected))));
}

QTEST_GUILESS_MAIN(TestBounds)
#include "tst_bounds.moc"
