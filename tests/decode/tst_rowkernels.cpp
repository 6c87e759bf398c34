// The row converters' hand-written AVX2 kernels against their plain forms: every kind of
// converter gives the same averages both ways at every width from 0 to 100, whatever the bytes.

#include "decode/rowconverter.h"

#include <QRandomGenerator>
#include <QtTest>

#include <vector>

using digitprep::BmpEncoding;
using digitprep::BmpLayout;
using digitprep::RowConverter;
using digitprep::RowKernels;

namespace {

// Each entry takes the generator's next 32 bits, alpha byte included. The table rows share one
// generator, so adding or moving a row changes the palettes of those after it.
std::vector<QRgb> randomPalette(int count, QRandomGenerator &random)
{
    std::vector<QRgb> palette;
    for (int i = 0; i < count; ++i)
        palette.push_back(QRgb(random.generate()));
    return palette;
}

// The encoding stays at the layout's default. Width and height only describe the picture to the
// converter's constructor; the widths actually converted are passed to convert separately.
BmpLayout indexed(int bits, std::vector<QRgb> palette, int width = 100, int height = 1)
{
    BmpLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bitsPerPixel = bits;
    layout.palette = std::move(palette);
    return layout;
}

BmpLayout direct(int bits, std::array<std::uint32_t, 3> masks)
{
    BmpLayout layout;
    layout.width = 100;
    layout.height = 1;
    layout.bitsPerPixel = bits;
    layout.encoding = BmpEncoding::Direct;
    layout.masks = masks;
    return layout;
}

} // namespace

// QtTest stores table columns as QVariant, so the type must be declared to the meta-type system at
// global scope, before addColumn and QFETCH use it.
Q_DECLARE_METATYPE(BmpLayout)

class TestRowKernels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this after every test function and data row, also when a failed check has
    // returned early, so a forced Plain never leaks into the next test.
    void cleanup() { digitprep::useRowKernels(RowKernels::Fastest); }
    void switchForcesThePlainForms();
    void bothFormsAgree_data();
    void bothFormsAgree();
};

void TestRowKernels::switchForcesThePlainForms()
{
    digitprep::useRowKernels(RowKernels::Plain);
    QVERIFY(!digitprep::avx2RowKernels());
    digitprep::useRowKernels(RowKernels::Fastest);
#if defined(__x86_64__)
    // The builtin returns an int that is merely nonzero when the feature is there; the cast to
    // bool makes it comparable with the other side.
    QCOMPARE(digitprep::avx2RowKernels(), bool(__builtin_cpu_supports("avx2")));
#endif
}

void TestRowKernels::bothFormsAgree_data()
{
    QTest::addColumn<BmpLayout>("layout");
    // The fixed seed gives the same palettes on every run, so a failure can be repeated.
    QRandomGenerator random(20270104);
    std::vector<QRgb> ramp;
    for (int level = 0; level < 256; ++level)
        ramp.push_back(qRgb(level, level, level));
    QTest::newRow("1-bit indices") << indexed(1, randomPalette(2, random));
    QTest::newRow("2-bit indices") << indexed(2, randomPalette(4, random));
    QTest::newRow("4-bit indices") << indexed(4, randomPalette(16, random));
    QTest::newRow("8-bit indices") << indexed(8, randomPalette(256, random));
    QTest::newRow("8-bit grey ramp, copied") << indexed(8, ramp);
    QTest::newRow("8-bit indices into 16 colours") << indexed(8, randomPalette(16, random));
    QTest::newRow("8-bit indices into 5 colours, the rest black") << indexed(8, randomPalette(5, random));
    // Only the constructor sees the 1024 x 1024 size; the rows compared are still at most 100
    // pixels wide.
    QTest::newRow("8-bit indices of a large picture, in pairs")
        << indexed(8, randomPalette(256, random), 1024, 1024);
    QTest::newRow("16-bit 5-5-5") << direct(16, {0x7C00, 0x03E0, 0x001F});
    QTest::newRow("16-bit 5-6-5") << direct(16, {0xF800, 0x07E0, 0x001F});
    QTest::newRow("24-bit") << direct(24, {0xFF0000, 0x00FF00, 0x0000FF});
    QTest::newRow("32-bit, fourth byte no colour") << direct(32, {0xFF0000, 0x00FF00, 0x0000FF});
    QTest::newRow("32-bit 10-10-10 bit fields") << direct(32, {0x3FF00000, 0x000FFC00, 0x000003FF});
}

// Random bytes, starting one byte past an aligned address so no load may assume alignment.
void TestRowKernels::bothFormsAgree()
{
    QFETCH(BmpLayout, layout);
    digitprep::useRowKernels(RowKernels::Fastest);
    // Both convert calls come after the switch is back at Fastest, so the two forms are compared
    // only if a converter keeps the kernel that was in force when it was built.
    const RowConverter fastest(layout);
    digitprep::useRowKernels(RowKernels::Plain);
    const RowConverter plain(layout);
    digitprep::useRowKernels(RowKernels::Fastest);

    QRandomGenerator random(quint32(layout.bitsPerPixel * 1000 + int(layout.palette.size())));
    for (int width = 0; width <= 100; ++width) {
        // Bits are rounded up to whole bytes: 3 pixels of 4 bits are 12 bits, so 2 bytes, plus the
        // one skipped in front. Width 0 leaves just that byte, and src.data() + 1 is then a valid
        // end pointer.
        std::vector<std::uint8_t> src(1 + (std::size_t(width) * std::size_t(layout.bitsPerPixel) + 7) / 8);
        for (std::uint8_t &byte : src)
            byte = std::uint8_t(random.generate());
        // The extra last element is a guard.
        std::vector<std::uint8_t> fromFastest(std::size_t(width) + 1, 0xA5);
        std::vector<std::uint8_t> fromPlain(std::size_t(width) + 1, 0xA5);
        fastest.convert(src.data() + 1, fromFastest.data(), width);
        plain.convert(src.data() + 1, fromPlain.data(), width);
        // Running to x == width includes the guard, so a form that alone changes the byte after
        // the row fails too.
        for (int x = 0; x <= width; ++x)
            if (fromFastest[std::size_t(x)] != fromPlain[std::size_t(x)])
                QFAIL(qPrintable(QStringLiteral("width %1, pixel %2: %3 fastest, %4 plain")
                                     .arg(width)
                                     .arg(x)
                                     .arg(fromFastest[std::size_t(x)])
                                     .arg(fromPlain[std::size_t(x)])));
    }
}

QTEST_GUILESS_MAIN(TestRowKernels)
#include "tst_rowkernels.moc"
