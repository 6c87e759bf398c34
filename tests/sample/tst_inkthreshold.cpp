/*
 * Tests how the level below which a pixel counts as ink is chosen, read from text and applied.
 * Small histograms go straight to otsuThreshold and strings to parseInkThreshold. FindBounds and
 * InkBoundsCollector are held against plainBounds, a pixel-by-pixel scan that serves as the
 * yardstick. Sample digits are decoded, darkened and roughened by onPaper, then measured with the
 * threshold automaticThreshold derives from that same scan. Last, a drawn picture goes through a
 * BMP file and DigitSampler, and the reported level, bounds and grid are checked.
 */
#include "decode/bitmapdecoder.h"
#include "sample/bounds.h"
#include "sample/digitsample.h"
#include "sample/inkthreshold.h"
#include "bmpbuilder.h"
#include "planes.h"

#include <QtTest>

#include <algorithm>
#include <map>

using namespace digitprep;

// Lets the Bounds column of samplerReportsTheLevelUsed_data travel through QVariant; the macro has
// to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(digitprep::Bounds)

namespace {

using Levels = std::map<int, std::uint64_t>;

LevelHistogram histogramOf(const Levels &levels)
{
    // The empty braces zero the counts, so a level that the map leaves out has no pixels.
    LevelHistogram histogram{};
    for (const auto &[level, count] : levels)
        histogram[std::size_t(level)] = count;
    return histogram;
}

QString describe(const Bounds &b)
{
    return QStringLiteral("sx=%1 sy=%2 ex=%3 ey=%4").arg(b.sx).arg(b.sy).arg(b.ex).arg(b.ey);
}

// The bounds by the plain definition, pixel by pixel.
Bounds plainBounds(const GrayPlane &plane, int threshold)
{
    // If no pixel is below the threshold these starting bounds are returned unchanged. The
    // comparison is strict, so a pixel exactly at the threshold is paper.
    Bounds bounds = startingBounds(plane.width(), plane.height());
    for (int y = 0; y < plane.height(); ++y)
        for (int x = 0; x < plane.width(); ++x)
            if (plane.row(y)[x] < threshold) {
                bounds.sx = std::min(bounds.sx, x);
                bounds.sy = std::min(bounds.sy, y);
                bounds.ex = std::max(bounds.ex, x);
                bounds.ey = std::max(bounds.ey, y);
            }
    return bounds;
}

GrayPlane decodedSampleDigit(int digit)
{
    // The build must define DIGITPREP_SAMPLE_DIGITS as a string literal, because it is joined to
    // the rest of the path at compile time.
    QFile file(QStringLiteral(DIGITPREP_SAMPLE_DIGITS "/%1.bmp").arg(digit));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot open sample digit %d", digit);
    GrayPlane plane;
    decodeBitmap(file.readAll(), file.fileName(), plane);
    return plane;
}

// The digit as a scanner would give it on paper of the given level: the ink darkens the paper
// (each average scaled by paper / 255), then every pixel moves by up to noise levels either way.
GrayPlane onPaper(const GrayPlane &digit, int paper, int noise, quint32 seed)
{
    GrayPlane scan;
    scan.resize(digit.width(), digit.height());
    quint32 state = seed;
    for (int y = 0; y < digit.height(); ++y)
        for (int x = 0; x < digit.width(); ++x) {
            state = state * 1664525u + 1013904223u; // a fixed sequence, the same on every run
            // The low bits of such a generator repeat after short periods, so the shift is taken
            // from bit 8 upwards. With noise 2 the remainder is 0 to 4 and the shift -2 to 2.
            const int shift = noise ? int((state >> 8) % quint32(2 * noise + 1)) - noise : 0;
            // Multiplying before dividing keeps the integer precision: on paper 230, white 255
            // becomes 230, 128 becomes 115 and black stays 0, before the shift.
            const int level = digit.row(y)[x] * paper / 255 + shift;
            // Without the clamp, white paper at 255 shifted by 6 would be 261 and wrap round to 5,
            // turning paper into black ink.
            scan.row(y)[x] = std::uint8_t(std::clamp(level, 0, 255));
        }
    return scan;
}

// Feeds the whole plane through the collector before asking for the threshold: beginImage first,
// then every row once, since the split depends on the counts of the full picture.
int automaticThreshold(const GrayPlane &plane)
{
    HistogramCollector histogram;
    histogram.beginImage(plane.width(), plane.height());
    for (int y = 0; y < plane.height(); ++y)
        histogram.takeRow(y, plane.row(y));
    return otsuThreshold(histogram.histogram());
}

int largestEdgeShift(const Bounds &a, const Bounds &b)
{
    return std::max(
        {std::abs(a.sx - b.sx), std::abs(a.sy - b.sy), std::abs(a.ex - b.ex), std::abs(a.ey - b.ey)});
}

} // namespace

// QTest runs the slots in the order declared. A slot ending in _data is not a test itself: it
// fills the table for the slot of the same name, which then runs once per row and reads the
// columns by name through QFETCH.
class TestInkThreshold : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void otsu_data();
    void otsu();
    void parse_data();
    void parse();
    void scansAgreeWithTheDefinition_data();
    void scansAgreeWithTheDefinition();
    void autoFindsTheInkOnAnyPaper_data();
    void autoFindsTheInkOnAnyPaper();
    void samplerReportsTheLevelUsed_data();
    void samplerReportsTheLevelUsed();
};

void TestInkThreshold::otsu_data()
{
    QTest::addColumn<Levels>("levels");
    QTest::addColumn<int>("expected");

    // Expected values from the definition in exact rational arithmetic.
    QTest::newRow("no pixels: today's rule") << Levels{} << 255;
    // With a single level no split leaves pixels on both sides, so there is nothing to compare and
    // the result falls back to 255.
    QTest::newRow("one level only: today's rule") << Levels{{244, 5000}} << 255;
    // Every split from 0 to 254 separates these two levels equally well. The lowest wins, and the
    // threshold is one above it because ink means strictly below.
    QTest::newRow("black and white: the first level above black") << Levels{{0, 1}, {255, 1}} << 1;
    QTest::newRow("two grey levels") << Levels{{10, 5}, {20, 5}} << 11;
    // Splitting after 0 scores 3 * 4 * 216.25^2, about 561,000; splitting after 100 scores 4 * 3 *
    // 230^2 = 634,800. The second is larger, so the threshold is 100 + 1.
    QTest::newRow("a middle level goes with the dark class") << Levels{{0, 3}, {100, 1}, {255, 3}} << 101;
    QTest::newRow("tie between two splits: the lower") << Levels{{0, 2}, {128, 1}, {255, 2}} << 1;
    // The splits after 0, 1 and 2 score 12, 16 and 12, so the middle one wins.
    QTest::newRow("even ramp") << Levels{{0, 1}, {1, 1}, {2, 1}, {3, 1}} << 2;
    QTest::newRow("two clusters") << Levels{{50, 7}, {60, 2}, {200, 9}, {210, 1}} << 61;
    QTest::newRow("thin ink on two paper levels") << Levels{{30, 1000}, {245, 100000}, {250, 100000}} << 31;
    // Counts near the 2^28-pixel limit need the full width of the comparison.
    QTest::newRow("counts near the size limit")
        << Levels{{0, 1000}, {90, 134217728}, {160, 134138951}, {254, 77777}} << 91;
    // The four counts add up to exactly 2^28. Levels 128 and 129 are equally heavy and only one
    // apart, yet both must land in the dark class, which puts the threshold at 130.
    QTest::newRow("neighbouring levels near the size limit")
        << Levels{{3, 12345}, {128, 67108864}, {129, 67108864}, {250, 134205383}} << 130;
}

void TestInkThreshold::otsu()
{
    QFETCH(Levels, levels);
    QFETCH(int, expected);
    QCOMPARE(otsuThreshold(histogramOf(levels)), expected);
}

void TestInkThreshold::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<InkThreshold>("expected");

    QTest::newRow("auto") << QStringLiteral("auto") << true << InkThreshold{255, true};
    QTest::newRow("1, the lowest") << QStringLiteral("1") << true << InkThreshold{1, false};
    QTest::newRow("200") << QStringLiteral("200") << true << InkThreshold{200, false};
    QTest::newRow("255, today's rule") << QStringLiteral("255") << true << InkThreshold{255, false};
    // Read as decimal: a leading zero must not switch to octal, which would give 40.
    QTest::newRow("leading zero") << QStringLiteral("050") << true << InkThreshold{50, false};
    const InkThreshold untouched{77, false};
    QTest::newRow("0 makes nothing ink") << QStringLiteral("0") << false << untouched;
    QTest::newRow("256") << QStringLiteral("256") << false << untouched;
    QTest::newRow("empty") << QString() << false << untouched;
    QTest::newRow("sign") << QStringLiteral("+5") << false << untouched;
    QTest::newRow("space") << QStringLiteral(" 5") << false << untouched;
    QTest::newRow("trailing letters") << QStringLiteral("12a") << false << untouched;
    QTest::newRow("AUTO in capitals") << QStringLiteral("AUTO") << false << untouched;
    // The value would be 200, but the text is refused for its length, although a short text with a
    // leading zero is accepted above.
    QTest::newRow("many digits") << QStringLiteral("0000000200") << false << untouched;
}

void TestInkThreshold::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(InkThreshold, expected);
    // No accepted row expects 77, so a parser that writes to its output before refusing the text,
    // or accepts it without writing, is caught by the second comparison.
    InkThreshold threshold{77, false};
    QCOMPARE(parseInkThreshold(text, threshold), accepted);
    QCOMPARE(threshold, expected);
}

void TestInkThreshold::scansAgreeWithTheDefinition_data()
{
    QTest::addColumn<int>("threshold");
    for (const int threshold : {1, 2, 127, 128, 200, 243, 244, 254, 255})
        QTest::addRow("below %d", threshold) << threshold;
}

// FindBounds and the row collector skip whole blocks and words of paper; on a plane of every
// level, with ink near every edge of blocks and words, they must find what the definition does.
void TestInkThreshold::scansAgreeWithTheDefinition()
{
    QFETCH(int, threshold);
    GrayPlane plane;
    // 203 is no multiple of 8, 16, 32 or 64, so each row ends in a partial word or block that
    // needs its own handling.
    plane.resize(203, 37);
    quint32 state = 12345;
    for (int y = 0; y < plane.height(); ++y)
        for (int x = 0; x < plane.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            // Mostly paper just at or above the threshold, now and then a level below it.
            const bool ink = (state >> 24) < 3;
            // The ink draw picks any level from 0 to 255, so only part of these pixels fall below
            // a low threshold. Paper is 252 to 255, raised to the threshold if that is higher: at
            // 254 it is 254 or 255, at 255 always 255.
            const int level = ink ? int((state >> 8) % 256) : std::max(threshold, 255 - int(state >> 30));
            plane.row(y)[x] = std::uint8_t(level);
        }
    const Bounds expected = plainBounds(plane, threshold);
    const Bounds found = FindBounds(plane, threshold);
    QVERIFY2(found == expected,
             qPrintable(describe(found) + QStringLiteral(", expected ") + describe(expected)));
    InkBoundsCollector collector(plane.width(), plane.height(), threshold);
    // Rows go in from the bottom up, the order in which BMP files usually store them, so the
    // collector must not count on y growing.
    for (int y = plane.height() - 1; y >= 0; --y)
        collector.takeRow(y, plane.row(y));
    QVERIFY2(collector.bounds() == expected, qPrintable(describe(collector.bounds())));

    // A single ink pixel at each place of a row, so each path of the scans finds it.
    for (int x = 0; x < plane.width(); ++x) {
        GrayPlane single;
        single.resize(plane.width(), 2);
        // Paper exactly at the threshold beside ink one level lower is the narrowest gap there is;
        // a scan that is off by one in its comparison fails here.
        std::fill(single.row(0), single.row(0) + single.width(), std::uint8_t(threshold));
        std::fill(single.row(1), single.row(1) + single.width(), std::uint8_t(255));
        single.row(0)[x] = std::uint8_t(threshold - 1);
        // The extra parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        QCOMPARE(FindBounds(single, threshold), (Bounds{x, 0, x, 0}));
    }
}

void TestInkThreshold::autoFindsTheInkOnAnyPaper_data()
{
    QTest::addColumn<int>("paper");
    QTest::addColumn<int>("noise");
    for (const int paper : {230, 235, 240, 244, 250, 255})
        for (const int noise : {0, 2, 4, 6})
            QTest::addRow("paper %d, noise %d", paper, noise) << paper << noise;
}

// The ten sample digits on paper of the given shade with noise: auto finds each digit's bounds
// on pure white to within two pixels on every edge.
void TestInkThreshold::autoFindsTheInkOnAnyPaper()
{
    QFETCH(int, paper);
    QFETCH(int, noise);
    for (int digit = 0; digit <= 9; ++digit) {
        const GrayPlane white = decodedSampleDigit(digit);
        // The clean digit gives the yardstick. A fixed threshold of 255 would not do for the scan:
        // on paper 230 with noise 6 the lightest pixel is 236, so the whole page would be ink.
        const Bounds expected = FindBounds(white);
        const GrayPlane scan = onPaper(white, paper, noise, quint32(digit + 1));
        const int threshold = automaticThreshold(scan);
        const Bounds found = FindBounds(scan, threshold);
        QVERIFY2(largestEdgeShift(found, expected) <= 2,
                 qPrintable(QStringLiteral("digit %1, threshold %2: %3, on white %4")
                                .arg(digit)
                                .arg(threshold)
                                .arg(describe(found), describe(expected))));
    }
}

void TestInkThreshold::samplerReportsTheLevelUsed_data()
{
    QTest::addColumn<InkThreshold>("ink");
    QTest::addColumn<int>("used");
    QTest::addColumn<Bounds>("expected");
    // A block of level 100 with a rim of 200 on paper of 240.
    QTest::newRow("today's rule: the paper is ink") << InkThreshold{} << 255 << Bounds{0, 0, 29, 19};
    // The paper is exactly 240 and so not below the threshold, while the rim at 200 is; the bounds
    // are those of the outer rectangle.
    QTest::newRow("below 240: the rim is ink") << InkThreshold{240, false} << 240 << Bounds{8, 4, 21, 15};
    QTest::newRow("below 200: the block alone") << InkThreshold{200, false} << 200 << Bounds{10, 6, 19, 13};
    // The rim is the smaller class near the paper, so it goes with it.
    QTest::newRow("auto") << InkThreshold{255, true} << 101 << Bounds{10, 6, 19, 13};
}

void TestInkThreshold::samplerReportsTheLevelUsed()
{
    QFETCH(InkThreshold, ink);
    QFETCH(int, used);
    QFETCH(Bounds, expected);
    // The 600 pixels divide into 432 of paper, 88 of rim and 80 of block. For auto, splitting
    // after 100 scores about 738 million and after 200 about 557 million, hence the threshold 101.
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(qRgb(240, 240, 240));
    // Painted from the outside in: the block goes over the middle of this rectangle, and what
    // stays visible of it is the rim. The other order would cover the block.
    testsupport::fillRect(picture, 8, 4, 21, 15, qRgb(200, 200, 200));
    testsupport::fillRect(picture, 10, 6, 19, 13, qRgb(100, 100, 100));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("4.bmp"));
    QVERIFY(testsupport::writeFile(path, testsupport::buildBmp(picture, testsupport::BmpKind::Rgb24)));

    DigitSampler sampler({ink, {}});
    const DigitSample sample = sampler.sampleFile(path);
    QCOMPARE(sample.inkThreshold, used);
    QVERIFY2(sample.bounds == expected, qPrintable(describe(sample.bounds)));
    const GrayPlane plane = testsupport::planeFromImage(picture);
    // The way through the file must give the same grid as the picture's own pixels with the
    // expected bounds and level handed in; 24-bit BMP stores these greys without loss.
    QCOMPARE(sample.grid, sampleFromPlane(plane, expected, used).grid);
}

// QImage needs no GUI application, so the guiless main is enough. The include after it brings in
// the moc output, which a Q_OBJECT class defined in a .cpp file needs in order to link.
QTEST_GUILESS_MAIN(TestInkThreshold)
#include "tst_inkthreshold.moc"
