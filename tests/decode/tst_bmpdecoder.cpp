// Decoding generated bitmaps: our row decoding against the picture and Qt's reader, channel
// scaling, limits, and the refusals of everything that is not a readable bitmap.

#include "base/error.h"
#include "decode/bmp/blockreader.h"
#include "decode/bitmapdecoder.h"
#include "decode/rowconverter.h"
#include "qtbmpreader.h"
#include "bmpbuilder.h"
#include "planecompare.h"
#include "filerefusal.h"
#include "limitedchild.h"
#include "planes.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using digitprep::GrayPlane;
using testsupport::BmpKind;

Q_DECLARE_METATYPE(testsupport::BmpKind)

namespace {

const QString kName = QStringLiteral("/x/7.bmp");

// A picture whose colours change from pixel to pixel in every channel; with few colours it
// still fits an 8-bit palette.
QImage patternPicture(int width, int height, bool fewColours)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int i = fewColours ? (x * 7 + y * 13) % 200 : x * 31 + y * 57 + (x >> 3);
            image.setPixel(x, y, qRgb((i * 37) & 255, (i * 11 + 90) & 255, (i * 5) & 255));
        }
    return image;
}

GrayPlane decodeWithQt(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    GrayPlane plane;
    testsupport::decodeWithQtReader(buffer, kName, plane);
    return plane;
}

// The message decoding throws, or an empty string.
QString refusal(const QByteArray &bytes, GrayPlane &plane)
{
    try {
        digitprep::decodeBitmap(bytes, kName, plane);
    } catch (const digitprep::Error &error) {
        return error.message();
    }
    return {};
}

void put32(QByteArray &bytes, int offset, quint32 value)
{
    qToLittleEndian(value, bytes.data() + offset);
}

// The index of pixel (x, y) in paletteBitmap: every row of 256 pixels or more holds every index.
int patternIndex(int x, int y, int bits)
{
    return (7 * x + 31 * y) & ((1 << bits) - 1);
}

// An uncompressed bitmap of `bits` bits a pixel (1, 2, 4 or 8) with the given palette, bottom-up,
// pixel (x, y) holding patternIndex(x, y, bits).
QByteArray paletteBitmap(const QVector<QRgb> &palette, int bits, int width, int height)
{
    QByteArray bytes = testsupport::indexedBmpHeader(palette, bits, width, height);
    const qsizetype offset = bytes.size();
    const int stride = testsupport::indexedBmpStride(bits, width);
    bytes.append(QByteArray(qsizetype(stride) * height, '\0'));
    for (int y = 0; y < height; ++y) {
        char *row = bytes.data() + offset + qsizetype(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const int bit = x * bits;
            row[bit / 8] = char(row[bit / 8] | patternIndex(x, y, bits) << (8 - bits - bit % 8));
        }
    }
    return bytes;
}

// A 6 x 4 bitmap of three colours in run-length codes of every kind, and where to cut them: the
// bottom row is a run and an absolute run with padding, the next a delta and a run, the next an
// absolute run of the whole row, the top row a run, then the end-of-bitmap code.
struct RleFixture
{
    const char *name;
    int bits;
    QByteArray codes;
    int insideRun;      // after a run's count, before its value
    int insideAbsolute; // halfway through an absolute run's pixels
    int insideDelta;    // after the delta's step to the right
    int afterRows;      // after the end of line of the third row
    int lastRowFilled;  // after the top row's run, before the end-of-bitmap code
};

const QVector<QRgb> kRlePalette{qRgb(255, 255, 255), qRgb(128, 64, 32), qRgb(0, 0, 0)};

QVector<RleFixture> rleFixtures()
{
    return {{"RLE8", 8,
             QByteArray("\x03\x01"
                        "\x00\x03\x02\x00\x01\x00"
                        "\x00\x00"
                        "\x00\x02\x02\x00"
                        "\x04\x02"
                        "\x00\x00"
                        "\x00\x06\x00\x01\x02\x02\x01\x00"
                        "\x00\x00"
                        "\x06\x01"
                        "\x00\x01",
                        32),
             29, 23, 13, 28, 30},
            {"RLE4", 4,
             QByteArray("\x03\x12"
                        "\x00\x03\x20\x10"
                        "\x00\x00"
                        "\x00\x02\x02\x00"
                        "\x04\x21"
                        "\x00\x00"
                        "\x00\x06\x01\x22\x10\x00"
                        "\x00\x00"
                        "\x06\x11"
                        "\x00\x01",
                        28),
             25, 19, 11, 24, 26}};
}

QByteArray rleFixtureBitmap(const RleFixture &fixture, const QByteArray &codes)
{
    return testsupport::buildRleBmp(fixture.bits, 6, 4, kRlePalette, codes);
}

// A file as a device may hand it over: at most `piece` bytes a read, and a size that may claim
// more than it holds, as for a file cut short after its size was taken.
class PieceByPieceFile : public QBuffer
{
public:
    PieceByPieceFile(const QByteArray &bytes, qint64 piece, qint64 claimedSize)
        : piece_(piece), claimedSize_(claimedSize)
    {
        setData(bytes);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return claimedSize_; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        return QBuffer::readData(data, qMin(maxSize, piece_));
    }

private:
    qint64 piece_;
    qint64 claimedSize_;
};

// The plane upside down.
GrayPlane flipped(const GrayPlane &plane)
{
    GrayPlane out;
    out.resize(plane.width(), plane.height());
    for (int y = 0; y < plane.height(); ++y)
        std::memcpy(out.row(y), plane.row(plane.height() - 1 - y), std::size_t(plane.width()));
    return out;
}

} // namespace

class tst_BmpDecoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void channelAverageIsExactForEverySum();
    void everyColourAveragesExactly_data();
    void everyColourAveragesExactly();

    void rowDecodingMatchesPictureAndQt_data();
    void rowDecodingMatchesPictureAndQt();
    void rowsAcrossReadBlocks_data();
    void rowsAcrossReadBlocks();

    void narrowChannelsReachFullWhite_data();
    void narrowChannelsReachFullWhite();
    void indexBeyondPaletteReadsBlack();
    void everyIndexMapsThroughItsPalette_data();
    void everyIndexMapsThroughItsPalette();
    void skippedRunLengthPixelsReadColourZero();
    void runLengthDataMustReachTheEnd_data();
    void runLengthDataMustReachTheEnd();
    void codeCutAfterTheLastPixelEndsTheDrawing_data();
    void codeCutAfterTheLastPixelEndsTheDrawing();
    void runLengthPixelsDoNotDependOnHeaderSize_data();
    void runLengthPixelsDoNotDependOnHeaderSize();
    void largestAllowedBitmapDecodes_data();
    void largestAllowedBitmapDecodes();
    void runLengthBitmapIsHeldOnce_data();
    void runLengthBitmapIsHeldOnce();
    void runLengthCodesAreBoundedByThePixels_data();
    void runLengthCodesAreBoundedByThePixels();

    void harmlessOddHeadersAreRead_data();
    void harmlessOddHeadersAreRead();
    void headersAreReadWhole_data();
    void headersAreReadWhole();
    void brokenBitmapsAreRefused_data();
    void brokenBitmapsAreRefused();
    void otherContentNamedBmpIsRefused_data();
    void otherContentNamedBmpIsRefused();
    void missingFileIsRefused_data();
    void missingFileIsRefused();
};

void tst_BmpDecoder::channelAverageIsExactForEverySum()
{
    for (unsigned sum = 0; sum <= 3 * 255; ++sum)
        QVERIFY2(digitprep::channelAverage(std::uint16_t(sum)) == sum / 3,
                 qPrintable(QStringLiteral("sum %1 gives %2")
                                .arg(sum)
                                .arg(digitprep::channelAverage(std::uint16_t(sum)))));
}

void tst_BmpDecoder::everyColourAveragesExactly_data()
{
    QTest::addColumn<BmpKind>("kind");
    QTest::newRow("24-bit") << BmpKind::Rgb24;
    QTest::newRow("32-bit, fourth byte set") << BmpKind::Rgb32;
}

// All 2^24 colours once in a 4096 x 4096 top-down bitmap: pixel v = 4096 y + x has blue v & 255,
// green (v >> 8) & 255 and red v >> 16, so every colour also meets every position within the 32
// pixels the row conversion handles in one step. The fourth byte of a 32-bit pixel is not a
// channel and must not count.
void tst_BmpDecoder::everyColourAveragesExactly()
{
    QFETCH(BmpKind, kind);
    const int bytesPerPixel = kind == BmpKind::Rgb24 ? 3 : 4;
    constexpr int kSide = 4096;
    QByteArray bytes = testsupport::buildBmp(QImage(kSide, 1, QImage::Format_RGB32), kind, true);
    const int pixelsAt = int(bytes.size()) - bytesPerPixel * kSide;
    bytes.resize(pixelsAt + bytesPerPixel * kSide * kSide);
    put32(bytes, 2, quint32(bytes.size()));
    put32(bytes, 22, quint32(-kSide));
    put32(bytes, 34, quint32(bytesPerPixel * kSide * kSide));
    auto *pixel = reinterpret_cast<std::uint8_t *>(bytes.data() + pixelsAt);
    for (quint32 v = 0; v < quint32(kSide) * kSide; ++v) {
        *pixel++ = std::uint8_t(v);
        *pixel++ = std::uint8_t(v >> 8);
        *pixel++ = std::uint8_t(v >> 16);
        if (bytesPerPixel == 4)
            *pixel++ = std::uint8_t(v * 37 >> 3);
    }

    GrayPlane plane;
    digitprep::decodeBitmap(bytes, kName, plane);
    QCOMPARE(plane.width(), kSide);
    QCOMPARE(plane.height(), kSide);
    for (int y = 0; y < kSide; ++y) {
        const std::uint8_t *row = plane.row(y);
        for (int x = 0; x < kSide; ++x) {
            const quint32 v = quint32(y) * kSide + quint32(x);
            const unsigned sum = (v & 255) + ((v >> 8) & 255) + (v >> 16);
            if (row[x] != sum / 3)
                QFAIL(qPrintable(QStringLiteral("blue %1, green %2, red %3 at column %4 gives %5, not %6")
                                     .arg(v & 255)
                                     .arg((v >> 8) & 255)
                                     .arg(v >> 16)
                                     .arg(x)
                                     .arg(row[x])
                                     .arg(sum / 3)));
        }
    }
}

void tst_BmpDecoder::rowDecodingMatchesPictureAndQt_data()
{
    QTest::addColumn<BmpKind>("kind");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("topDown");
    struct Kind
    {
        const char *name;
        BmpKind kind;
        int bytesPerPixel;
    };
    const Kind kinds[] = {{"24-bit", BmpKind::Rgb24, 3},
                          {"32-bit", BmpKind::Rgb32, 4},
                          {"8-bit palette", BmpKind::Palette8, 1}};
    for (const Kind &kind : kinds)
        for (int width = 1; width <= 4; ++width)
            for (bool topDown : {false, true}) {
                const int padding = (4 - width * kind.bytesPerPixel % 4) % 4;
                if (kind.bytesPerPixel == 4 && width > 1)
                    continue; // no padding to vary
                QTest::addRow("%s, width %d, %d padding bytes, %s", kind.name, width, padding,
                              topDown ? "top-down" : "bottom-up")
                    << kind.kind << width << topDown;
            }
    QTest::newRow("32-bit, wide, bottom-up") << BmpKind::Rgb32 << 37 << false;
    // 24-bit rows are converted 32 pixels at a time, the rest one by one.
    for (int width : {31, 32, 33, 64, 95})
        QTest::addRow("24-bit, width %d, bottom-up", width) << BmpKind::Rgb24 << width << false;
}

void tst_BmpDecoder::rowDecodingMatchesPictureAndQt()
{
    QFETCH(BmpKind, kind);
    QFETCH(int, width);
    QFETCH(bool, topDown);
    const QImage picture = patternPicture(width, 5, kind == BmpKind::Palette8);
    const QByteArray bytes = testsupport::buildBmp(picture, kind, topDown);
    const GrayPlane expected = testsupport::planeFromImage(picture);

    GrayPlane own;
    digitprep::decodeBitmap(bytes, kName, own);
    const QString fromPicture = planeDifference(own, expected);
    QVERIFY2(fromPicture.isEmpty(), qPrintable(fromPicture));
    const QString fromQt = planeDifference(own, decodeWithQt(bytes));
    QVERIFY2(fromQt.isEmpty(), qPrintable(fromQt));
}

void tst_BmpDecoder::rowsAcrossReadBlocks_data()
{
    QTest::addColumn<BmpKind>("kind");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // 3004-byte rows do not divide the block, so rows straddle block boundaries.
    QTest::newRow("24-bit rows straddling blocks") << BmpKind::Rgb24 << 1001 << 1500;
    const int wide = int(digitprep::kBmpReadBlockBytes / 3) + 1001;
    QTest::newRow("24-bit row wider than a block") << BmpKind::Rgb24 << wide << 2;
    // Large enough for the table of index pairs; the odd width leaves a single index per row.
    QTest::newRow("8-bit rows straddling blocks") << BmpKind::Palette8 << 3001 << 800;
}

void tst_BmpDecoder::rowsAcrossReadBlocks()
{
    QFETCH(BmpKind, kind);
    QFETCH(int, width);
    QFETCH(int, height);
    const QImage picture = patternPicture(width, height, kind == BmpKind::Palette8);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("7.bmp"));
    QVERIFY(testsupport::writeFile(path, testsupport::buildBmp(picture, kind)));

    GrayPlane plane;
    digitprep::BitmapFileDecoder().decode(path, plane);
    const QString difference = planeDifference(plane, testsupport::planeFromImage(picture));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void tst_BmpDecoder::narrowChannelsReachFullWhite_data()
{
    QTest::addColumn<BmpKind>("kind");
    QTest::newRow("16-bit 5-5-5") << BmpKind::Rgb555;
    QTest::newRow("16-bit 5-6-5 bit fields") << BmpKind::Rgb565;
}

// Qt 6.4 shifts 5-bit channels up by 3, so white reads 248 and every pixel of a 16-bit bitmap
// would count as ink; each channel's maximum must read 255.
void tst_BmpDecoder::narrowChannelsReachFullWhite()
{
    QFETCH(BmpKind, kind);
    QImage picture(4, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(255, 255, 255));
    picture.setPixel(1, 0, qRgb(0, 0, 0));
    picture.setPixel(2, 0, qRgb(255, 0, 0));
    picture.setPixel(3, 0, qRgb(0, 255, 255));
    GrayPlane plane;
    digitprep::decodeBitmap(testsupport::buildBmp(picture, kind), kName, plane);
    GrayPlane expected;
    expected.resize(4, 1);
    const std::uint8_t averages[] = {255, 0, 85, 170};
    std::memcpy(expected.row(0), averages, sizeof averages);
    const QString difference = planeDifference(plane, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void tst_BmpDecoder::indexBeyondPaletteReadsBlack()
{
    QImage picture = testsupport::whitePicture(4, 2);
    picture.setPixel(1, 0, qRgb(90, 90, 90));
    QByteArray bytes = testsupport::buildBmp(picture, BmpKind::Palette8);
    // Two palette entries; the top row is stored last, at the end of the file.
    const int topRow = bytes.size() - 4;
    bytes[topRow + 2] = char(200);
    GrayPlane expected = testsupport::planeFromImage(picture);
    expected.row(0)[2] = 0;

    GrayPlane own;
    digitprep::decodeBitmap(bytes, kName, own);
    const QString ownDifference = planeDifference(own, expected);
    QVERIFY2(ownDifference.isEmpty(), qPrintable(ownDifference));
    const QString qtDifference = planeDifference(decodeWithQt(bytes), expected);
    QVERIFY2(qtDifference.isEmpty(), qPrintable(qtDifference));
}

void tst_BmpDecoder::everyIndexMapsThroughItsPalette_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QVector<QRgb>>("palette");
    const auto colours = [](int count) {
        QVector<QRgb> palette;
        for (int i = 0; i < count; ++i)
            palette.append(qRgb((i * 67 + 13) & 255, (i * 29 + 200) & 255, (i * 151) & 255));
        return palette;
    };
    QVector<QRgb> greyRamp;
    for (int i = 0; i < 256; ++i)
        greyRamp.append(qRgb(i, i, i));
    QVector<QRgb> rampWithOneTint = greyRamp;
    rampWithOneTint[200] = qRgb(210, 200, 200);
    QVector<QRgb> sixteenThenBlack = colours(16);
    sixteenThenBlack.resize(256, qRgb(0, 0, 0));
    QVector<QRgb> sixteenThenOneGrey = sixteenThenBlack;
    sixteenThenOneGrey[255] = qRgb(3, 3, 3);

    QTest::newRow("8-bit, 2 colours, the other indices beyond them") << 8 << colours(2);
    QTest::newRow("8-bit, 16 colours") << 8 << colours(16);
    QTest::newRow("8-bit, 17 colours") << 8 << colours(17);
    QTest::newRow("8-bit, 16 colours, then black up to 256") << 8 << sixteenThenBlack;
    QTest::newRow("8-bit, 16 colours, black, a dark grey last") << 8 << sixteenThenOneGrey;
    QTest::newRow("8-bit, grey ramp") << 8 << greyRamp;
    QTest::newRow("8-bit, grey ramp, one entry tinted") << 8 << rampWithOneTint;
    QTest::newRow("4-bit, 16 colours") << 4 << colours(16);
    QTest::newRow("4-bit, 5 colours, the other indices beyond them") << 4 << colours(5);
    QTest::newRow("2-bit, 4 colours") << 2 << colours(4);
    QTest::newRow("1-bit, 2 colours") << 1 << colours(2);
    QTest::newRow("1-bit, 1 colour, the other index beyond it") << 1 << colours(1);
}

// Rows long enough for the 32-pixel steps of 8-bit indices and the whole bytes of smaller ones,
// each with a remainder; an index beyond the palette reads black.
void tst_BmpDecoder::everyIndexMapsThroughItsPalette()
{
    QFETCH(int, bits);
    QFETCH(QVector<QRgb>, palette);
    constexpr int kWidth = 301;
    constexpr int kHeight = 3;
    GrayPlane plane;
    digitprep::decodeBitmap(paletteBitmap(palette, bits, kWidth, kHeight), kName, plane);
    QCOMPARE(plane.width(), kWidth);
    QCOMPARE(plane.height(), kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int index = patternIndex(x, y, bits);
            const QRgb colour = index < palette.size() ? palette[index] : qRgb(0, 0, 0);
            const int expected = (qRed(colour) + qGreen(colour) + qBlue(colour)) / 3;
            if (plane.row(y)[x] != expected)
                QFAIL(qPrintable(QStringLiteral("index %1 at (%2, %3) gives %4, not %5")
                                     .arg(index)
                                     .arg(x)
                                     .arg(y)
                                     .arg(plane.row(y)[x])
                                     .arg(expected)));
        }
}

void tst_BmpDecoder::skippedRunLengthPixelsReadColourZero()
{
    // Bottom row: a run of two white pixels, then end of line; the top row: end of bitmap. The
    // rest is never written and takes colour 0, a grey of 90.
    const QByteArray codes("\x02\x01\x00\x00\x00\x01", 6);
    const QByteArray bytes =
        testsupport::buildRleBmp(8, 4, 2, {qRgb(90, 90, 90), qRgb(255, 255, 255)}, codes);
    // Memory Qt might take for a fresh image is left holding index 1, white, first.
    for (int i = 0; i < 8; ++i) {
        void *block = std::malloc(std::size_t(8 + 8 * i));
        std::memset(block, 1, std::size_t(8 + 8 * i));
        std::free(block);
    }
    GrayPlane plane;
    digitprep::decodeBitmap(bytes, kName, plane);
    GrayPlane expected;
    expected.resize(4, 2);
    const std::uint8_t averages[] = {90, 90, 90, 90, 255, 255, 90, 90};
    std::memcpy(expected.row(0), averages, sizeof averages);
    const QString difference = planeDifference(plane, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void tst_BmpDecoder::runLengthDataMustReachTheEnd_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("complete");
    for (const RleFixture &f : rleFixtures()) {
        const auto add = [&f](const char *what, int length, bool complete) {
            QTest::addRow("%s, %s", f.name, what) << rleFixtureBitmap(f, f.codes.left(length)) << complete;
        };
        add("cut inside a run", f.insideRun, false);
        add("cut inside an absolute run", f.insideAbsolute, false);
        add("cut inside a delta", f.insideDelta, false);
        add("cut after whole rows", f.afterRows, false);
        add("whole, with the end-of-bitmap code", int(f.codes.size()), true);
        add("no end-of-bitmap code after the last row", f.lastRowFilled, true);
    }
    // Qt takes these as they come, and so do we: a run beyond the bitmap's end, the last row's
    // pixels without the padding after them, a delta beyond the top.
    QTest::newRow("RLE8, run past the last row's end")
        << testsupport::buildRleBmp(8, 4, 1, kRlePalette, QByteArray("\x09\x01", 2)) << true;
    QTest::newRow("RLE8, last row's absolute run without its padding")
        << testsupport::buildRleBmp(8, 3, 1, kRlePalette, QByteArray("\x00\x03\x01\x02\x01", 5)) << true;
    QTest::newRow("RLE4, delta beyond the top")
        << testsupport::buildRleBmp(4, 4, 3, kRlePalette, QByteArray("\x04\x12\x00\x02\x00\x05", 6)) << true;
    // Only the end of the bottom row stops a run: past another row's end it goes on, after the
    // padding, in the row below, and an absolute run cut at the bottom row's end leaves its other
    // bytes to be read as codes.
    QTest::newRow("RLE8, run past the top row's end, into the row below")
        << testsupport::buildRleBmp(8, 3, 2, kRlePalette, QByteArray("\x03\x01\x00\x00\x07\x02\x00\x01", 8))
        << true;
    QTest::newRow("RLE4, absolute run past the top row's end, into the row below")
        << testsupport::buildRleBmp(4, 5, 2, kRlePalette,
                                    QByteArray("\x05\x11\x00\x00\x00\x0B\x20\x12\x01\x20\x12\x00", 12))
        << true;
    QTest::newRow("RLE8, absolute run cut at the bottom row's end, the rest read as codes")
        << testsupport::buildRleBmp(8, 2, 2, kRlePalette, QByteArray("\x00\x04\x01\x02\x02\x02\x00\x01", 8))
        << true;
}

// Qt's reader stops quietly where the data ends and leaves the rest at colour 0: a cut-off file
// must be refused, and a complete one read as Qt reads it.
void tst_BmpDecoder::runLengthDataMustReachTheEnd()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, complete);
    GrayPlane plane;
    const QString error = refusal(bytes, plane);
    if (!complete) {
        QCOMPARE(error, QStringLiteral("cannot read /x/7.bmp: the file ends inside its "
                                       "run-length coded pixel data"));
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString difference = planeDifference(plane, decodeWithQt(bytes));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void tst_BmpDecoder::codeCutAfterTheLastPixelEndsTheDrawing_data()
{
    QTest::addColumn<QByteArray>("codes");
    QTest::addColumn<QByteArray>("indices"); // top row first
    // Both rows full; a run of three that follows the top row would go on in the bottom row.
    const QByteArray rows("\x04\x01\x00\x00\x04\x02", 6);
    QTest::newRow("the run whole") << rows + QByteArray("\x03\x00", 2)
                                   << QByteArray("\x02\x02\x02\x02\x00\x00\x00\x01", 8);
    QTest::newRow("the run without its value")
        << rows + QByteArray("\x03", 1) << QByteArray("\x02\x02\x02\x02\x01\x01\x01\x01", 8);
    QTest::newRow("a delta without its steps")
        << rows + QByteArray("\x00\x02\x01", 3) << QByteArray("\x02\x02\x02\x02\x01\x01\x01\x01", 8);
}

// Once every row is there, a code the data cuts short draws nothing.
void tst_BmpDecoder::codeCutAfterTheLastPixelEndsTheDrawing()
{
    QFETCH(QByteArray, codes);
    QFETCH(QByteArray, indices);
    GrayPlane plane;
    const QString error = refusal(testsupport::buildRleBmp(8, 4, 2, kRlePalette, codes), plane);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    GrayPlane expected;
    expected.resize(4, 2);
    for (int i = 0; i < 8; ++i) {
        const QRgb colour = kRlePalette[indices[i]];
        expected.row(i / 4)[i % 4] = std::uint8_t((qRed(colour) + qGreen(colour) + qBlue(colour)) / 3);
    }
    const QString difference = planeDifference(plane, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void tst_BmpDecoder::runLengthPixelsDoNotDependOnHeaderSize_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("headerSize");
    const struct
    {
        const char *name;
        int size;
    } headers[] = {{"Windows v2", 52}, {"Windows v3", 56}, {"OS/2 2.x", 20}, {"OS/2 2.x", 36}};
    for (const RleFixture &f : rleFixtures())
        for (const auto &header : headers)
            QTest::addRow("%s, %s header of %d bytes", f.name, header.name, header.size)
                << rleFixtureBitmap(f, f.codes) << header.size;
}

// Every info header size we read gives the same pixels.
void tst_BmpDecoder::runLengthPixelsDoNotDependOnHeaderSize()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, headerSize);
    GrayPlane expected;
    digitprep::decodeBitmap(bytes, kName, expected);
    GrayPlane plane;
    const QString error = refusal(testsupport::withInfoHeaderSize(bytes, headerSize), plane);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString difference = planeDifference(plane, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void tst_BmpDecoder::largestAllowedBitmapDecodes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("16384 x 16384") << 16384 << 16384;
    // As many pixels in one row: wider than a QImage can hold at 8 bits a pixel.
    QTest::newRow("one row of 268435456 pixels") << 268435456 << 1;
}

// 16384 x 16384 is exactly 1 GiB at 4 bytes a pixel: a run-length encoded bitmap of that size
// needs a few bytes of file, and its pixels all read as colour 0.
void tst_BmpDecoder::largestAllowedBitmapDecodes()
{
    QFETCH(int, width);
    QFETCH(int, height);
    const QByteArray bytes =
        testsupport::buildRleBmp(8, width, height, {qRgb(255, 255, 255)}, QByteArray("\x00\x01", 2));
    GrayPlane plane;
    const QString error = refusal(bytes, plane);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(plane.width(), width);
    QCOMPARE(plane.height(), height);
    QCOMPARE(plane.row(height - 1)[width - 1], std::uint8_t(255));
}

void tst_BmpDecoder::runLengthBitmapIsHeldOnce_data()
{
    QTest::addColumn<qint64>("room");
    QTest::addColumn<QString>("outcome");
    constexpr qint64 kPlane = qint64(16384) * 16384;
    QTest::newRow("room for the plane") << kPlane + (qint64(64) << 20) << QString();
    QTest::newRow("room for half the plane")
        << kPlane / 2
        << QStringLiteral("cannot read /x/7.bmp: not enough memory for its 16384 x 16384 pixels");
}

// The plane is the only copy of a run-length coded bitmap: in a child process whose address space
// has room for the plane and little more, the largest one decodes, and with less room it is
// refused for want of memory.
void tst_BmpDecoder::runLengthBitmapIsHeldOnce()
{
    if (testsupport::kAddressSanitizer)
        QSKIP("the address sanitizer's shadow memory leaves no address space to limit");
    QFETCH(qint64, room);
    QFETCH(QString, outcome);
    const QByteArray bytes =
        testsupport::buildRleBmp(8, 16384, 16384, {qRgb(255, 255, 255)}, QByteArray("\x00\x01", 2));
    QString message;
    QVERIFY2(testsupport::runInLimitedChild(
                 testsupport::addressSpaceInUse() + room,
                 [&] {
                     GrayPlane plane;
                     return refusal(bytes, plane);
                 },
                 message),
             qPrintable(message));
    QCOMPARE(message, outcome);
}

void tst_BmpDecoder::runLengthCodesAreBoundedByThePixels_data()
{
    QTest::addColumn<QByteArray>("codes");
    QTest::addColumn<bool>("decoded");
    // A 4 x 2 bitmap may hold 2 x (5 x 2 + 1) + 1024 = 1046 codes.
    constexpr int kLimit = 1046;
    const QByteArray move("\x00\x02\x00\x00", 4);
    const QByteArray end("\x00\x01", 2);
    const QByteArray filled("\x04\x01\x00\x00\x04\x01", 6); // three codes
    QTest::newRow("moves of nothing, then the end, at the limit") << move.repeated(kLimit - 1) + end << true;
    QTest::newRow("moves of nothing, then the end, one over the limit")
        << move.repeated(kLimit) + end << false;
    QTest::newRow("every pixel, then moves of nothing up to the limit")
        << filled + move.repeated(kLimit - 3) << true;
    QTest::newRow("every pixel, then moves of nothing past the limit")
        << filled + move.repeated(kLimit - 2) + end << false;
}

// Codes that get nowhere are read only as far as the pixels justify, however many the file holds.
void tst_BmpDecoder::runLengthCodesAreBoundedByThePixels()
{
    QFETCH(QByteArray, codes);
    QFETCH(bool, decoded);
    GrayPlane plane;
    const QString error = refusal(testsupport::buildRleBmp(8, 4, 2, kRlePalette, codes), plane);
    QCOMPARE(error, decoded ? QString()
                            : QStringLiteral("cannot read /x/7.bmp: more run-length codes than its "
                                             "4 x 2 pixels can use"));
}

void tst_BmpDecoder::harmlessOddHeadersAreRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("reference");
    QTest::addColumn<bool>("upsideDown"); // the bytes hold the reference's rows in the other order

    // The colour planes field says nothing about the pixels; other readers do not look at it.
    const QByteArray palette = paletteBitmap(kRlePalette, 8, 9, 5);
    for (const quint16 planes : {0, 3, 30000}) {
        QByteArray odd = palette;
        qToLittleEndian(planes, odd.data() + 26);
        QTest::addRow("%d colour planes", planes) << odd << palette << false;
    }
    // Run-length rows stored top-down: the same codes give the picture upside down.
    const auto topDown = [](QByteArray bytes) {
        qToLittleEndian(-qFromLittleEndian<qint32>(bytes.constData() + 22), bytes.data() + 22);
        return bytes;
    };
    for (const RleFixture &f : rleFixtures()) {
        const QByteArray bottomUp = rleFixtureBitmap(f, f.codes);
        QTest::addRow("%s stored top-down", f.name) << topDown(bottomUp) << bottomUp << true;
    }
    const QByteArray intoNextRow =
        testsupport::buildRleBmp(8, 3, 2, kRlePalette, QByteArray("\x03\x01\x00\x00\x07\x02\x00\x01", 8));
    QTest::newRow("RLE8 stored top-down, a run past a row's end")
        << topDown(intoNextRow) << intoNextRow << true;
}

void tst_BmpDecoder::harmlessOddHeadersAreRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, reference);
    QFETCH(bool, upsideDown);
    GrayPlane plane;
    const QString error = refusal(bytes, plane);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    GrayPlane expected;
    digitprep::decodeBitmap(reference, kName, expected);
    const QString difference = upsideDown ? planeDifference(plane, flipped(expected))
                                          : planeDifference(plane, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void tst_BmpDecoder::headersAreReadWhole_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("piece");
    QTest::addColumn<qint64>("claimedSize");
    QTest::addColumn<QString>("reason"); // empty: read as the whole file
    // A full 256-colour table, so that the headers take 1,078 bytes.
    QVector<QRgb> colours;
    for (int i = 0; i < 256; ++i)
        colours.append(qRgb(i, 255 - i, (i * 7) % 256));
    const QByteArray bytes = paletteBitmap(colours, 8, 16, 8);
    QTest::newRow("handed over 7 bytes at a time") << bytes << qint64(7) << qint64(bytes.size()) << QString();
    // The size was taken before the file was cut inside its colour table.
    QTest::newRow("cut inside the colour table after its size was taken")
        << bytes.left(600) << qint64(1 << 20) << qint64(bytes.size())
        << QStringLiteral("the file ends after 600 of its 1206 bytes");
}

// The headers are never looked at before every byte of them is in: a device may hand them over
// in pieces, and a file may end before the size it had when it was opened.
void tst_BmpDecoder::headersAreReadWhole()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, piece);
    QFETCH(qint64, claimedSize);
    QFETCH(QString, reason);
    PieceByPieceFile file(bytes, piece, claimedSize);
    GrayPlane plane;
    QString error;
    try {
        digitprep::decodeBitmap(file, kName, plane);
    } catch (const digitprep::Error &e) {
        error = e.message();
    }
    if (!reason.isEmpty()) {
        QCOMPARE(error, QStringLiteral("cannot read /x/7.bmp: ") + reason);
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    GrayPlane expected;
    digitprep::decodeBitmap(bytes, kName, expected);
    const QString difference = planeDifference(plane, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void tst_BmpDecoder::brokenBitmapsAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    const QByteArray good =
        testsupport::buildBmp(patternPicture(10, 10, false), BmpKind::Rgb24); // 54 + 320 bytes

    QTest::newRow("cut inside the header")
        << good.left(30) << QStringLiteral("the file ends inside its header");
    QTest::newRow("cut where the pixel data starts")
        << good.left(54) << QStringLiteral("the file ends before its pixel data");
    QTest::newRow("cut inside the pixel data")
        << good.left(200) << QStringLiteral("the file ends inside its pixel data (146 of 318 bytes)");

    QByteArray huge = good;
    put32(huge, 18, 100000);
    put32(huge, 22, 100000);
    QTest::newRow("100000 x 100000 header on a tiny file")
        << huge << QStringLiteral("100000 x 100000 pixels exceeds the 1 GiB limit");
    QByteArray overLimit = good;
    put32(overLimit, 18, 16384);
    put32(overLimit, 22, 16385);
    QTest::newRow("one row over the limit")
        << overLimit << QStringLiteral("16384 x 16385 pixels exceeds the 1 GiB limit");
    QByteArray large = good;
    put32(large, 18, 10000);
    put32(large, 22, 10000);
    QTest::newRow("more pixel data promised than the file holds")
        << large << QStringLiteral("the file ends inside its pixel data (320 of 300000000 bytes)");

    QByteArray offset = good;
    put32(offset, 10, 20);
    QTest::newRow("pixel data offset inside the header")
        << offset << QStringLiteral("the pixel data offset 20 points into the header");
    QByteArray depth = good;
    qToLittleEndian(quint16(64), depth.data() + 28);
    QTest::newRow("64 bits per pixel")
        << depth << QStringLiteral("a depth of 64 bits per pixel is not supported");
}

void tst_BmpDecoder::brokenBitmapsAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    GrayPlane plane;
    QCOMPARE(refusal(bytes, plane), QStringLiteral("cannot read /x/7.bmp: ") + reason);
    // Refused from the headers, before the plane was sized.
    QCOMPARE(plane.width(), 0);
}

void tst_BmpDecoder::otherContentNamedBmpIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    // PNG, JPEG and TIFF content is read whatever the name; the image format tests cover it.
    QTest::newRow("JPEG header alone") << QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01", 13)
                                       << QStringLiteral("the file ends inside its JPEG data");
    QTest::newRow("text") << QByteArray("seven, drawn by hand\n")
                          << QStringLiteral("not a BMP, PNG, JPEG or TIFF file");
    QTest::newRow("empty file") << QByteArray()
                                << QStringLiteral("not a BMP, PNG, JPEG or TIFF file (the file is empty)");
}

void tst_BmpDecoder::otherContentNamedBmpIsRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("7.bmp"));
    QVERIFY(testsupport::writeFile(path, bytes));
    QCOMPARE(testsupport::fileRefusal(path),
             QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(path), reason));
}

void tst_BmpDecoder::missingFileIsRefused_data()
{
    QTest::addColumn<bool>("asDirectory");
    QTest::newRow("no file of that name") << false;
    QTest::newRow("a directory of that name") << true;
}

// The bitmap can vanish, or be replaced, between the existence test and the load.
void tst_BmpDecoder::missingFileIsRefused()
{
    QFETCH(bool, asDirectory);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("7.bmp"));
    if (asDirectory)
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("7.bmp")));
    const QString message = testsupport::fileRefusal(path);
    const QString prefix = QStringLiteral("cannot read %1: ").arg(QDir::toNativeSeparators(path));
    QVERIFY2(message.startsWith(prefix) && message.size() > prefix.size(), qPrintable(message));
}

QTEST_GUILESS_MAIN(tst_BmpDecoder)
#include "tst_bmpdecoder.moc"
