// PNG, JPEG and TIFF content: each variant read as a BMP of the same pixels is, content told
// apart from its name, and the refusals of what cannot or may not be read.

#include "bmpbuilder.h"
#include "decode/bitmapdecoder.h"
#include "decode/rowconsumer.h"
#include "base/error.h"
#include "planecompare.h"

#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using digitprep::GrayPlane;

namespace {

const QString kName = QStringLiteral("/x/7.png");

// Colours from white to black in every channel, among them levels near white.
QImage colourPicture()
{
    QImage image(13, 7, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int i = x * 7 + y * 19;
            image.setPixel(x, y, qRgb(255 - (i * 3) % 256, 255 - (i * 5) % 256, 255 - (i % 7)));
        }
    image.setPixel(0, 0, qRgb(255, 255, 255));
    image.setPixel(1, 0, qRgb(0, 0, 0));
    image.setPixel(2, 0, qRgb(254, 255, 255));
    return image;
}

QImage greyPicture()
{
    QImage image(13, 7, QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.scanLine(y)[x] = uchar(255 - (x * 23 + y * 41) % 256);
    return image;
}

// The colour picture with an alpha that varies, down to fully transparent: the colour stays.
QImage withAlpha(const QImage &colour)
{
    QImage image = colour.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = (line[x] & 0x00FFFFFF) | (quint32((x * 40) % 256) << 24);
    }
    return image;
}

// The same pixels with 16-bit channels: v * 257 holds v in both bytes, so every rule of taking
// 16 bits to 8 gives v back.
QImage wide(const QImage &image, QImage::Format format)
{
    return image.convertToFormat(format);
}

// compression and progressive as QImageWriter takes them: LZW for TIFF, progressive JPEG.
QByteArray encoded(const QImage &picture, const char *format, int quality = -1,
                   int compression = 0, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setCompression(compression);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(picture))
        qFatal("cannot write a %s fixture: %s", format, qPrintable(writer.errorString()));
    return bytes;
}

GrayPlane decoded(const QByteArray &bytes)
{
    GrayPlane plane;
    digitprep::decodeBitmap(bytes, kName, plane);
    return plane;
}

// What our BMP reader gives for a 24-bit BMP of the picture's colours.
GrayPlane asBmp(const QImage &picture)
{
    return decoded(testsupport::buildBmp(picture.convertToFormat(QImage::Format_RGB32),
                                         testsupport::BmpKind::Rgb24));
}

// The message decoding throws, or an empty string.
QString refusal(const QByteArray &bytes, GrayPlane &plane)
{
    try {
        digitprep::decodeBitmap(bytes, kName, plane);
    } catch (const digitprep::Error &error) {
        return error.message();
    }
    return QString();
}

// Keeps the rows it is handed, to compare with the plane.
class RowCopy final : public digitprep::RowConsumer
{
public:
    void beginImage(int width, int height) override
    {
        copy.resize(width, height);
        taken = 0;
    }
    void takeRow(int y, const std::uint8_t *row) override
    {
        std::memcpy(copy.row(y), row, std::size_t(copy.width()));
        ++taken;
    }

    GrayPlane copy;
    int taken = 0;
};

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header claims width x height, its checksum made to match.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray bytes = encoded(greyPicture(), "png");
    qToBigEndian(width, bytes.data() + 16);
    qToBigEndian(height, bytes.data() + 20);
    qToBigEndian(crc32(bytes.mid(12, 17)), bytes.data() + 29);
    return bytes;
}

// A JPEG whose frame header claims width x height.
QByteArray jpegClaiming(quint16 width, quint16 height)
{
    QByteArray bytes = encoded(greyPicture(), "jpeg");
    const qsizetype frame = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    if (frame < 0)
        qFatal("no baseline frame header in the JPEG fixture");
    qToBigEndian(height, bytes.data() + frame + 5);
    qToBigEndian(width, bytes.data() + frame + 7);
    return bytes;
}

// A little-endian TIFF of 8-bit grey pages, uncompressed, one strip each, every page's directory
// pointing to the next.
QByteArray tiffPages(const QList<QImage> &pages)
{
    QByteArray out("II*\0\0\0\0\0", 8);
    qsizetype linkAt = 4;
    for (const QImage &page : pages) {
        const qsizetype pixelsAt = out.size();
        for (int y = 0; y < page.height(); ++y)
            out.append(reinterpret_cast<const char *>(page.constScanLine(y)), page.width());
        if (out.size() % 2)
            out.append('\0');
        qToLittleEndian(quint32(out.size()), out.data() + linkAt);
        struct Entry { quint16 tag, type; quint32 value; };
        const Entry entries[] = {
            {256, 4, quint32(page.width())}, {257, 4, quint32(page.height())}, {258, 3, 8},
            {259, 3, 1}, {262, 3, 1}, {273, 4, quint32(pixelsAt)}, {277, 3, 1},
            {278, 4, quint32(page.height())}, {279, 4, quint32(page.width() * page.height())},
        };
        QByteArray directory(2 + 12 * int(std::size(entries)) + 4, '\0');
        qToLittleEndian(quint16(std::size(entries)), directory.data());
        for (std::size_t i = 0; i < std::size(entries); ++i) {
            char *at = directory.data() + 2 + 12 * i;
            qToLittleEndian(entries[i].tag, at);
            qToLittleEndian(entries[i].type, at + 2);
            qToLittleEndian(quint32(1), at + 4);
            if (entries[i].type == 3)
                qToLittleEndian(quint16(entries[i].value), at + 8);
            else
                qToLittleEndian(entries[i].value, at + 8);
        }
        linkAt = out.size() + directory.size() - 4;
        out.append(directory);
    }
    return out;
}

// A one-page TIFF whose directory claims width x height.
QByteArray tiffClaiming(quint32 width, quint32 height)
{
    QByteArray bytes = tiffPages({greyPicture()});
    // The first two entries of the directory are the width and the height.
    const quint32 directory = qFromLittleEndian<quint32>(bytes.constData() + 4);
    qToLittleEndian(width, bytes.data() + directory + 2 + 8);
    qToLittleEndian(height, bytes.data() + directory + 2 + 12 + 8);
    return bytes;
}

QImage filledGrey(int width, int height, int level)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(qRgb(level, level, level));
    return image;
}

} // namespace

class TestImageFormats : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void variantsReadAsTheirBmp_data();
    void variantsReadAsTheirBmp();
    void sixteenBitChannelsAreScaled_data();
    void sixteenBitChannelsAreScaled();
    void jpegReadsWhatItDecodesTo_data();
    void jpegReadsWhatItDecodesTo();
    void multiPageTiffGivesItsFirstPage();
    void contentDecidesNotTheName();
    void refusals_data();
    void refusals();
};

void TestImageFormats::variantsReadAsTheirBmp_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QImage>("pixels");

    const QImage colour = colourPicture();
    const QImage grey = greyPicture();
    QImage twoColours = colour.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    // TIFF stores one bit a pixel as black and white, without a colour table.
    twoColours.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    QImage palette = colour.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    QImage paletteWithAlpha = palette;
    QList<QRgb> table = paletteWithAlpha.colorTable();
    for (qsizetype i = 0; i < table.size(); ++i)
        table[i] = (table[i] & 0x00FFFFFF) | (quint32(i * 17 % 256) << 24);
    paletteWithAlpha.setColorTable(table);

    for (const char *format : {"png", "tiff"}) {
        const QString f = QString::fromLatin1(format).toUpper();
        const auto row = [&](const char *variant, const QImage &image, const QImage &pixels) {
            QTest::addRow("%s %s", qPrintable(f), variant) << encoded(image, format) << pixels;
        };
        row("1-bit palette", twoColours, twoColours);
        row("8-bit palette", palette, palette);
        row("8-bit palette with alpha", paletteWithAlpha, palette);
        row("8-bit grey", grey, grey);
        row("16-bit grey", wide(grey, QImage::Format_Grayscale16), grey);
        row("8-bit colour", colour, colour);
        // TIFF stores colour with alpha premultiplied, so a fully transparent pixel keeps no
        // colour: the pixels are those the file holds, its colours divided by their alpha.
        const QByteArray alphaBytes = encoded(withAlpha(colour), format);
        QTest::addRow("%s 8-bit colour with alpha", qPrintable(f))
            << alphaBytes
            << (f == QLatin1String("PNG") ? colour
                                          : QImage::fromData(alphaBytes, format)
                                                .convertToFormat(QImage::Format_ARGB32));
        row("16-bit colour", wide(colour, QImage::Format_RGBX64), colour);
        row("16-bit colour with alpha", wide(withAlpha(colour), QImage::Format_RGBA64), colour);
    }
    QTest::newRow("TIFF 8-bit palette, LZW") << encoded(palette, "tiff", -1, 1) << palette;
    QTest::newRow("TIFF 8-bit colour, LZW") << encoded(colour, "tiff", -1, 1) << colour;
}

// Each variant gives the channel averages a BMP of the same colours gives, alpha ignored, and
// hands over every row once, as it is in the plane.
void TestImageFormats::variantsReadAsTheirBmp()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QImage, pixels);
    GrayPlane plane;
    RowCopy rows;
    digitprep::decodeBitmap(bytes, kName, plane, &rows);
    const QString difference = planeDifference(plane, asBmp(pixels));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QCOMPARE(rows.taken, plane.height());
    const QString rowDifference = planeDifference(rows.copy, plane);
    QVERIFY2(rowDifference.isEmpty(), qPrintable(rowDifference));
}

void TestImageFormats::sixteenBitChannelsAreScaled_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Levels 0, 0x00FF, 0x7FFF, 0xFF00 and 0xFFFF in every channel: scaled by 255 / 65535 and
    // rounded, as a wide BMP channel is, they read 0, 1, 127, 254 and 255. (Their high bytes
    // would give 0, 0, 127, 255, 255: 0xFF00 would count as pure white.)
    const quint16 levels[] = {0x0000, 0x00FF, 0x7FFF, 0xFF00, 0xFFFF};
    QImage grey(5, 1, QImage::Format_Grayscale16);
    QImage colour(5, 1, QImage::Format_RGBX64);
    for (int x = 0; x < 5; ++x) {
        reinterpret_cast<quint16 *>(grey.scanLine(0))[x] = levels[x];
        colour.setPixelColor(x, 0, QColor::fromRgba64(levels[x], levels[x], levels[x]));
    }
    for (const char *format : {"png", "tiff"}) {
        QTest::addRow("%s grey", format) << encoded(grey, format);
        QTest::addRow("%s colour", format) << encoded(colour, format);
    }
}

void TestImageFormats::sixteenBitChannelsAreScaled()
{
    QFETCH(QByteArray, bytes);
    const GrayPlane plane = decoded(bytes);
    QCOMPARE(plane.width(), 5);
    const std::uint8_t expected[] = {0, 1, 127, 254, 255};
    for (int x = 0; x < 5; ++x)
        QCOMPARE(int(plane.row(0)[x]), int(expected[x]));
}

void TestImageFormats::jpegReadsWhatItDecodesTo_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("JPEG grey") << encoded(greyPicture(), "jpeg", 90);
    QTest::newRow("JPEG colour") << encoded(colourPicture(), "jpeg", 90);
    QTest::newRow("progressive JPEG") << encoded(colourPicture(), "jpeg", 90, 0, true);
    // Qt's reader decodes what there is and fills the rest; the data holds no length to check.
    const QByteArray jpeg = encoded(colourPicture().scaled(130, 70), "jpeg", 90);
    QTest::newRow("JPEG cut short") << jpeg.left(jpeg.size() * 3 / 4);
}

// JPEG is lossy: its pixels are those Qt's reader decodes, as a BMP of them reads.
void TestImageFormats::jpegReadsWhatItDecodesTo()
{
    QFETCH(QByteArray, bytes);
    const QString difference = planeDifference(decoded(bytes), asBmp(QImage::fromData(bytes, "jpeg")));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// A digit is one picture: the first page is read and the later ones are not looked at.
void TestImageFormats::multiPageTiffGivesItsFirstPage()
{
    const QImage first = greyPicture();
    const QByteArray bytes =
        tiffPages({first, filledGrey(40, 30, 0), filledGrey(9, 9, 128)});
    const QString difference = planeDifference(decoded(bytes), asBmp(first));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// A PNG named 7.bmp and a BMP named 7.png are both read for what they hold.
void TestImageFormats::contentDecidesNotTheName()
{
    QTemporaryDir dir;
    const QImage picture = colourPicture();
    const QString pngNamedBmp = dir.filePath(QStringLiteral("7.bmp"));
    const QString bmpNamedPng = dir.filePath(QStringLiteral("7.png"));
    QVERIFY(testsupport::writeFile(pngNamedBmp, encoded(picture, "png")));
    QVERIFY(testsupport::writeFile(bmpNamedPng,
                                   testsupport::buildBmp(picture, testsupport::BmpKind::Rgb24)));
    digitprep::BitmapFileDecoder decoder;
    for (const QString &path : {pngNamedBmp, bmpNamedPng}) {
        GrayPlane plane;
        decoder.decode(path, plane);
        const QString difference = planeDifference(plane, asBmp(picture));
        QVERIFY2(difference.isEmpty(), qPrintable(path + QStringLiteral(": ") + difference));
    }
}

void TestImageFormats::refusals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("beforeAllocating");

    const QString other = QStringLiteral("not a BMP, PNG, JPEG or TIFF file");
    QTest::newRow("text named .png") << QByteArray("seven, drawn by hand\n") << other << true;
    QTest::newRow("GIF named .png") << QByteArray("GIF89a\x0D\0\x07\0\0\0\0;", 13) << other << true;
    QTest::newRow("WebP named .png") << QByteArray("RIFF\x1A\0\0\0WEBPVP8 ", 16) << other << true;
    QTest::newRow("empty file") << QByteArray() << other + QStringLiteral(" (the file is empty)")
                                << true;

    const QByteArray png = encoded(colourPicture(), "png");
    QTest::newRow("PNG signature alone") << png.left(8)
                                         << QStringLiteral("its PNG header cannot be read") << true;
    QTest::newRow("truncated PNG") << png.left(png.size() / 2)
                                   << QStringLiteral("its PNG data cannot be decoded") << false;
    QTest::newRow("PNG of 20000 x 20000 in its header")
        << pngClaiming(20000, 20000) << QStringLiteral("20000 x 20000 pixels exceeds the 1 GiB limit")
        << true;
    QTest::newRow("PNG one row over the limit")
        << pngClaiming(16384, 16385) << QStringLiteral("16384 x 16385 pixels exceeds the 1 GiB limit")
        << true;
    QTest::newRow("JPEG with a huge header")
        << jpegClaiming(65500, 65500) << QStringLiteral("65500 x 65500 pixels exceeds the 1 GiB limit")
        << true;
    const QByteArray tiff = tiffPages({greyPicture()});
    QTest::newRow("truncated TIFF") << tiff.left(40)
                                    << QStringLiteral("its TIFF header cannot be read") << true;
    QTest::newRow("TIFF of 70000 x 70000 in its header")
        << tiffClaiming(70000, 70000)
        << QStringLiteral("70000 x 70000 pixels exceeds the 1 GiB limit") << true;
}

void TestImageFormats::refusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QFETCH(bool, beforeAllocating);
    GrayPlane plane;
    const QString message = refusal(bytes, plane);
    const QString expected = QStringLiteral("cannot read /x/7.png: ") + reason;
    QVERIFY2(message.startsWith(expected), qPrintable(message));
    if (beforeAllocating)
        QCOMPARE(plane.width(), 0);
}

QTEST_GUILESS_MAIN(TestImageFormats)
#include "tst_imageformats.moc"
