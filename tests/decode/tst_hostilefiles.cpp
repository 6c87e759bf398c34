// Files made to hurt a reader, in every format: each is read within one plane of memory, or
// refused with its reason, under a limit on the address space a little above what one plane of
// the largest size needs, and nothing but the program's own message reaches standard error. A
// sampler can give that plane back once its sample is made.
// With DIGITPREP_HOSTILE_FILES set to a folder, every case is also written there as
// NAME/0.EXT, for measuring the command line on them.

#include "base/error.h"
#include "bmpbuilder.h"
#include "decode/bitmapdecoder.h"
#include "filerefusal.h"
#include "formatwriters.h"
#include "limitedchild.h"
#include "sample/digitsample.h"
#include "sample/sample.h"

#include <QDir>
#include <algorithm>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

using digitprep::GrayPlane;

namespace {

// As `ulimit -v 1300000` sets it: a plane of the largest size (256 MiB), the libraries and the
// test program fit, two planes' worth of anything else do not.
constexpr qint64 kAddressSpaceLimit = qint64(1300000) * 1024;

QByteArray zlibStream(const QByteArray &data)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), '\0');
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                  reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()), 9)
        != Z_OK)
        qFatal("zlib cannot compress a fixture");
    out.resize(qsizetype(size));
    return out;
}

// A PNG of width x height pixels, every row the same bytes, written a row at a time.
QByteArray uniformPng(int width, int height, int depth, int colourType, uchar fill)
{
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
        qFatal("libpng cannot write the fixture");
    png_set_write_fn(png, &out, testsupport::detail::appendPng, testsupport::detail::flushPng);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> row(png_get_rowbytes(png, info), fill);
    for (int y = 0; y < height; ++y)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A deflated TIFF of width x height pixels of channels samples of depth bits, all zero (black,
// transparent), written a row at a time.
QByteArray uniformTiff(int width, int height, int channels, int depth)
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("big.tif")).toLocal8Bit();
    TIFF *tiff = TIFFOpen(path.constData(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(depth));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(channels));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 std::uint16_t(channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
    if (channels == 4 || channels == 2) {
        const std::uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, std::uint16_t(1), &alpha);
    }
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, std::uint16_t(COMPRESSION_ADOBE_DEFLATE));
    TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 9);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::uint32_t(256));
    std::vector<unsigned char> row(std::size_t(TIFFScanlineSize(tiff)), 0);
    for (int y = 0; y < height; ++y)
        TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0);
    TIFFClose(tiff);
    QFile file(QString::fromLocal8Bit(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// A JPEG of width x height pixels of channels samples, all mid-grey, written a row at a time.
QByteArray uniformJpeg(int width, int height, int channels, bool progressive)
{
    const std::vector<unsigned char> grey(std::size_t(width) * std::size_t(channels), 128);
    return testsupport::writeJpeg(width, height, channels, 75, progressive,
                                  [&](int, unsigned char *row) { std::copy(grey.begin(), grey.end(), row); });
}

// A white grey progressive JPEG whose last scan is repeated until it has `scans` scans: scans
// that change nothing but each cost a pass over every block.
QByteArray jpegWithScans(int width, int height, int scans)
{
    testsupport::Samples white(width, height, 1, 8);
    std::fill(white.values.begin(), white.values.end(), 255u);
    QByteArray jpeg = testsupport::writeJpeg(white, 75, true);
    jpeg.chop(2); // the end-of-image marker
    const qsizetype last = jpeg.lastIndexOf(QByteArray("\xFF\xDA", 2));
    const QByteArray scan = jpeg.mid(last);
    const int written = int(jpeg.count(QByteArray("\xFF\xDA", 2)));
    for (int i = written; i < scans; ++i)
        jpeg.append(scan);
    jpeg.append("\xFF\xD9", 2);
    return jpeg;
}

// A small progressive colour JPEG whose frame header claims width x height.
QByteArray progressiveClaiming(quint16 width, quint16 height)
{
    return testsupport::withJpegSize(testsupport::writeJpeg(testsupport::Samples(16, 16, 3, 8), 75, true),
                                     width, height);
}

// A 16 x 16 grey PNG carrying count compressed texts of textBytes bytes each.
QByteArray pngWithTexts(int count, int textBytes)
{
    testsupport::Samples grey(16, 16, 1, 8);
    const QByteArray text = QByteArray("Comment\0\0", 9) + zlibStream(QByteArray(textBytes, 'x'));
    return testsupport::writePng(grey, PNG_COLOR_TYPE_GRAY, false, {}, {{"zTXt", text}}, count);
}

struct TiffEntry
{
    quint16 tag, type;
    quint32 count, value;
};

// A little-endian TIFF of data, from offset 8, and then a directory of entries, put in the
// order of their tags; a SHORT value is stored in the entry's first two bytes.
QByteArray handMadeTiff(const QByteArray &data, std::vector<TiffEntry> entries)
{
    std::sort(entries.begin(), entries.end(),
              [](const TiffEntry &a, const TiffEntry &b) { return a.tag < b.tag; });
    QByteArray out = QByteArray("II*\0\0\0\0\0", 8) + data;
    if (out.size() % 2)
        out.append('\0');
    qToLittleEndian(quint32(out.size()), out.data() + 4);
    QByteArray directory(2 + 12 * qsizetype(entries.size()) + 4, '\0');
    qToLittleEndian(quint16(entries.size()), directory.data());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        char *at = directory.data() + 2 + 12 * i;
        qToLittleEndian(entries[i].tag, at);
        qToLittleEndian(entries[i].type, at + 2);
        qToLittleEndian(entries[i].count, at + 4);
        if (entries[i].type == 3)
            qToLittleEndian(quint16(entries[i].value), at + 8);
        else
            qToLittleEndian(entries[i].value, at + 8);
    }
    return out + directory;
}

// A 16 x 16 white TIFF whose directory also holds count private tags, each of the same
// `bytes` bytes of the file: libtiff would read each of them.
QByteArray tiffWithTags(int count, int bytes)
{
    const quint32 pixels = 8;
    const quint32 blob = pixels + 256;
    std::vector<TiffEntry> entries = {{256, 3, 1, 16}, {257, 3, 1, 16}, {258, 3, 1, 8},
                                      {259, 3, 1, 1},  {262, 3, 1, 1},  {273, 4, 1, pixels},
                                      {277, 3, 1, 1},  {278, 3, 1, 16}, {279, 4, 1, 256}};
    for (int i = 0; i < count; ++i)
        entries.push_back({quint16(40000 + i), 7, quint32(bytes), blob});
    return handMadeTiff(QByteArray(256, '\xFF') + QByteArray(bytes + bytes % 2, '\0'), entries);
}

// A TIFF of a few hundred bytes whose header asks for width x height pixels of `samples` samples
// of bits bits each, in one strip of 120 bytes (or tiles of tile x tile pixels): every size the
// header gives may look harmless but the rows' or the tiles'.
QByteArray tiffBomb(quint32 width, quint32 height, quint16 samples, quint16 bits, quint16 compression,
                    quint32 tile = 0)
{
    std::vector<TiffEntry> entries = {{256, 4, 1, width},       {257, 4, 1, height}, {258, 3, 1, bits},
                                      {259, 3, 1, compression}, {262, 3, 1, 1},      {277, 3, 1, samples}};
    if (tile == 0) {
        entries.insert(entries.end(), {{273, 4, 1, 8}, {278, 4, 1, height}, {279, 4, 1, 120}});
    } else {
        const quint32 tiles = ((width + tile - 1) / tile) * ((height + tile - 1) / tile);
        if (tiles != 1)
            qFatal("a TIFF bomb holds one tile");
        entries.insert(entries.end(),
                       {{322, 4, 1, tile}, {323, 4, 1, tile}, {324, 4, 1, 8}, {325, 4, 1, 120}});
    }
    return handMadeTiff(QByteArray(120, '\0'), entries);
}

// A sample digit of the repository as an LZW TIFF in 256 x 256 tiles (the digit fits one).
QByteArray tiledDigit(bool bigTiff)
{
    const testsupport::Samples samples =
        testsupport::samplesOf(QImage(QStringLiteral(DIGITPREP_SAMPLE_DIGITS "/7.bmp")));
    testsupport::TiffOptions options;
    options.photometric = PHOTOMETRIC_RGB;
    options.compression = COMPRESSION_LZW;
    options.tileSize = 256;
    options.bigTiff = bigTiff;
    return testsupport::writeTiff(samples, options);
}

// The largest bitmaps of each format, made once.
const QByteArray &largestPng()
{
    static const QByteArray bytes = uniformPng(16384, 16384, 1, PNG_COLOR_TYPE_GRAY, 0xFF);
    return bytes;
}

const QByteArray &largestTiff()
{
    static const QByteArray bytes = uniformTiff(16384, 16384, 4, 16);
    return bytes;
}

const QByteArray &largestJpeg()
{
    static const QByteArray bytes = uniformJpeg(16384, 16384, 3, false);
    return bytes;
}

} // namespace

class TestHostileFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void readWithinOnePlaneOrRefused_data();
    void readWithinOnePlaneOrRefused();
    void outOfMemoryNamesThePixels_data();
    void outOfMemoryNamesThePixels();
    void releasedSamplerGivesItsPlaneBack_data();
    void releasedSamplerGivesItsPlaneBack();
};

// Under the address sanitizer there is no address space to limit, and the largest bitmaps take
// minutes to decode.
void TestHostileFiles::initTestCase()
{
    if (testsupport::kAddressSanitizer)
        QSKIP("the address sanitizer's shadow memory leaves no address space to limit");
}

void TestHostileFiles::readWithinOnePlaneOrRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("reason"); // empty: read

    QTest::newRow("png-1bit-16384x16384") << largestPng() << QStringLiteral("png") << QString();
    QTest::newRow("png-100-ztxt-of-7.9MB")
        << pngWithTexts(100, 7900000) << QStringLiteral("png") << QString();
    QTest::newRow("png-1000-ztxt-of-7.9MB")
        << pngWithTexts(1000, 7900000) << QStringLiteral("png") << QString();
    QTest::newRow("tiff-rgba16-16384x16384") << largestTiff() << QStringLiteral("tif") << QString();
    const QByteArray huge = progressiveClaiming(16384, 16384);
    const QString memory = QStringLiteral("its scans need more than 256 MiB of memory to decode");
    QTest::newRow("jpeg-progressive-16384x16384") << huge << QStringLiteral("jpg") << memory;
    QTest::newRow("jpeg-progressive-16384x16384-cut-at-440")
        << huge.left(440) << QStringLiteral("jpg") << memory;
    QTest::newRow("jpeg-20000-scans") << jpegWithScans(64, 64, 20000) << QStringLiteral("jpg")
                                      << QStringLiteral("more than 1000 progressive scans");
    QTest::newRow("jpeg-900-scans-over-4096x4096")
        << jpegWithScans(4096, 4096, 900) << QStringLiteral("jpg")
        << QStringLiteral("its scans would take more decoding work than a picture of its size needs");
    QTest::newRow("jpeg-progressive-8192x8192")
        << uniformJpeg(8192, 8192, 3, true) << QStringLiteral("jpg") << QString();
    QTest::newRow("jpeg-16384x16384") << largestJpeg() << QStringLiteral("jpg") << QString();
    QTest::newRow("tiff-1000-tags-of-5MB") << tiffWithTags(1000, 5000000) << QStringLiteral("tif")
                                           << QStringLiteral("its TIFF tags hold more than 16 MiB of data");
    QTest::newRow("tiff-3-tags-of-5MB") << tiffWithTags(3, 5000000) << QStringLiteral("tif") << QString();
    QTest::newRow("tiff-digit-lzw-256x256-tiles") << tiledDigit(false) << QStringLiteral("tif") << QString();
    QTest::newRow("bigtiff-digit") << tiledDigit(true) << QStringLiteral("tif") << QString();
    const QString rowsOf65535Samples =
        QStringLiteral("its TIFF rows of 65535 pixels of 65535 samples of 8 bits need 4294836225 bytes each, "
                       "more than the 1 GiB limit");
    QTest::newRow("tiff-65535x900-of-65535-samples")
        << tiffBomb(65535, 900, 65535, 8, COMPRESSION_NONE) << QStringLiteral("tif") << rowsOf65535Samples;
    QTest::newRow("tiff-65535x900-of-65535-samples-deflated")
        << tiffBomb(65535, 900, 65535, 8, COMPRESSION_ADOBE_DEFLATE) << QStringLiteral("tif")
        << rowsOf65535Samples;
    QTest::newRow("tiff-1x16384-of-65535-samples-of-32-bits-in-one-row")
        << tiffBomb(16384, 1, 65535, 32, COMPRESSION_LZW) << QStringLiteral("tif")
        << QStringLiteral("its TIFF rows of 16384 pixels of 65535 samples of 32 bits need 4294901760 bytes "
                          "each, more than the 1 GiB limit");
    QTest::newRow("tiff-65535x900-of-16000-samples-uncompressed")
        << tiffBomb(65535, 900, 16000, 8, COMPRESSION_NONE) << QStringLiteral("tif")
        << QStringLiteral("its uncompressed TIFF rows need 943704000000 bytes, more than the file's 242");
    QTest::newRow("tiff-32x32-tile-of-65535-samples-of-32-bits")
        << tiffBomb(32, 32, 65535, 32, COMPRESSION_LZW, 32) << QStringLiteral("tif")
        << QStringLiteral("its TIFF tiles of 32 x 32 pixels are too large (more than 64 MiB each)");
}

void TestHostileFiles::readWithinOnePlaneOrRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, extension);
    QFETCH(QString, reason);
    const QString keep = qEnvironmentVariable("DIGITPREP_HOSTILE_FILES");
    if (!keep.isEmpty()) {
        const QString folder = keep + QLatin1Char('/') + QString::fromLatin1(QTest::currentDataTag());
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(testsupport::writeFile(folder + QStringLiteral("/0.") + extension, bytes));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("0.") + extension);
    QVERIFY(testsupport::writeFile(path, bytes));
    QString message;
    QString standardError;
    QVERIFY2(testsupport::runInLimitedChild(
                 kAddressSpaceLimit, [&] { return testsupport::fileRefusal(path); }, message, &standardError),
             qPrintable(message));
    QCOMPARE(standardError, QString());
    if (reason.isEmpty())
        QCOMPARE(message, QString());
    else
        QCOMPARE(message, QStringLiteral("cannot read %1: %2").arg(path, reason));
}

void TestHostileFiles::outOfMemoryNamesThePixels_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("extension");
    QTest::newRow("PNG") << largestPng() << QStringLiteral("png");
    QTest::newRow("JPEG") << largestJpeg() << QStringLiteral("jpg");
    QTest::newRow("TIFF") << largestTiff() << QStringLiteral("tif");
}

// Where the plane does not fit, every format says so in the same words, and nothing else.
void TestHostileFiles::outOfMemoryNamesThePixels()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, extension);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("0.") + extension);
    QVERIFY(testsupport::writeFile(path, bytes));
    QString message;
    QString standardError;
    // Room for the libraries' own buffers, not for the 256 MiB plane.
    const qint64 limit = testsupport::addressSpaceInUse() + (qint64(160) << 20);
    QVERIFY2(testsupport::runInLimitedChild(
                 limit, [&] { return testsupport::fileRefusal(path); }, message, &standardError),
             qPrintable(message));
    QCOMPARE(standardError, QString());
    QCOMPARE(message,
             QStringLiteral("cannot read %1: not enough memory for its 16384 x 16384 pixels").arg(path));
}

void TestHostileFiles::releasedSamplerGivesItsPlaneBack_data()
{
    QTest::addColumn<bool>("release");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("kept") << false << QStringLiteral("no room for a second plane");
    QTest::newRow("released") << true << QString();
}

// After the sample of the largest bitmap, a sampler that releases its memory leaves room for
// another plane of that size under a limit that holds one, and samples again as before.
void TestHostileFiles::releasedSamplerGivesItsPlaneBack()
{
    QFETCH(bool, release);
    QFETCH(QString, outcome);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("0.png"));
    QVERIFY(testsupport::writeFile(path, largestPng()));
    QString message;
    const qint64 limit = testsupport::addressSpaceInUse() + (qint64(400) << 20);
    QVERIFY2(testsupport::runInLimitedChild(
                 limit,
                 [&] {
                     digitprep::DigitSampler sampler;
                     const QString first = digitprep::gridText(sampler.sampleFile(path).grid);
                     if (release)
                         sampler.release();
                     try {
                         GrayPlane other;
                         other.resize(16384, 16384);
                     } catch (const std::bad_alloc &) {
                         return QStringLiteral("no room for a second plane");
                     }
                     return digitprep::gridText(sampler.sampleFile(path).grid) == first
                                ? QString()
                                : QStringLiteral("another sample the second time");
                 },
                 message),
             qPrintable(message));
    QCOMPARE(message, outcome);
}

QTEST_GUILESS_MAIN(TestHostileFiles)
#include "tst_hostilefiles.moc"
