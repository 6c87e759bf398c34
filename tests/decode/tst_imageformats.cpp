// PNG, JPEG and TIFF content, written by each format's own library: every variant reads as a BMP
// of the same pixels, the sample digits read the same in every format, the content decides and
// not the name, and the refusals of what cannot or may not be read.

#include "base/error.h"
#include "bmpbuilder.h"
#include "decode/bitmapdecoder.h"
#include "decode/rowconsumer.h"
#include "formatwriters.h"
#include "planecompare.h"
#include "sample/digitsample.h"
#include "sample/sample.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <unistd.h>

using digitprep::GrayPlane;
using testsupport::Samples;
using testsupport::TiffOptions;

namespace {

// Every in-memory file is decoded under this one name, whatever its format, so the .png ending is
// wrong for the BMP, JPEG and TIFF cases. refusals() expects the same path in its messages, so the
// two must change together.
const QString kName = QStringLiteral("/x/7.png");
// The size is awkward on purpose of coverage: 19 pixels do not fill whole bytes at 1, 2 or 4 bits
// (19 bits are 2 bytes and 3 bits), and they need two 16-pixel tiles across, the second holding
// only 3 columns of the picture.
constexpr int kWidth = 19;
constexpr int kHeight = 11;

// The 8-bit levels a sample of depth bits holds exactly, its maximum reading 255: every level
// for 8 bits and more, multiples of 255 / (2^depth - 1) below, multiples of 17 for 12 bits.
int levelStep(int depth)
{
    // The branches must come before the formula: for 12 bits it would give 255 / 4095 = 0, by
    // which levelAt() would divide, and for 32 bits the shift would be undefined. The formula
    // serves 1, 2 and 4 bits, giving 255, 85 and 17.
    if (depth >= 16 || depth == 8)
        return 1;
    if (depth == 12)
        return 17;
    return 255 / ((1 << depth) - 1);
}

// The sample of depth bits that holds level (a multiple of levelStep(depth)).
quint32 sampleFor(int level, int depth)
{
    // Each factor is the largest sample divided by the largest level, so the conversion is exact
    // and needs no rounding. At 12 bits level 34 becomes 34 / 17 * 273 = 546, and 546 * 255 / 4095
    // is 34 again.
    if (depth == 8)
        return quint32(level);
    // The largest product, 255 * 16843009 = 4294967295, just fits the unsigned 32 bits.
    if (depth == 32)
        return quint32(level) * 16843009u; // (2^32 - 1) / 255
    if (depth == 16)
        return quint32(level) * 257u;
    if (depth == 12)
        return quint32(level / 17) * 273u; // 4095 / 15
    return quint32(level / levelStep(depth));
}

// Levels that change from pixel to pixel and channel to channel, white and black among them.
int levelAt(int x, int y, int c, int depth)
{
    // The sum picks one of the count exact levels, so sampleFor() can take the result as it is. At
    // 4 bits step is 17 and count 16: pixel (1, 0) of channel 0 gives 7 % 16 * 17 = 119. The
    // different factors for x, y and c make swapped rows, columns or channels show up as wrong
    // values.
    const int step = levelStep(depth);
    const int count = 255 / step + 1;
    return ((x * 7 + y * 19 + c * 5 + (x * y) % 3) % count) * step;
}

// An encoded file and its expected picture, kept side by side. The format writers take samples,
// while asBmp() turns pixels into the plane to compare with, so whoever changes one must keep the
// other in step.
struct Fixture
{
    // Raw values of the file's own depth, not 8-bit levels: a grey of 255 is 1 here at 1 bit and
    // 65535 at 16 bits.
    Samples samples;
    QImage pixels; // what a BMP of the same pixels holds
};

// Colour samples (channels 1 or 3, plus alpha when withAlpha) and the picture they show.
Fixture colours(int channels, int depth, bool withAlpha)
{
    // Alpha, when asked for, goes in as one more channel after the colours, so a caller must pick
    // a colour type or extra sample count that matches.
    Fixture f{Samples(kWidth, kHeight, channels + (withAlpha ? 1 : 0), depth),
              QImage(kWidth, kHeight, QImage::Format_RGB32)};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Only the first `channels` elements are set, which is why the grey case below reads
            // level[0] alone.
            int level[3];
            for (int c = 0; c < channels; ++c) {
                level[c] = levelAt(x, y, c, depth);
                f.samples.at(x, y, c) = sampleFor(level[c], depth);
            }
            // Alpha varies over the picture but is left out of pixels. A reader that blended with
            // it, instead of ignoring it, would therefore give different greys.
            if (withAlpha)
                f.samples.at(x, y, channels) = sampleFor(levelAt(x + 3, y, 2, depth), depth);
            f.pixels.setPixel(x, y,
                              channels == 1 ? qRgb(level[0], level[0], level[0])
                                            : qRgb(level[0], level[1], level[2]));
        }
    return f;
}

// The writer's palette and the expected colours of indices() both come from here, so they agree
// for a given depth. Entry 0 is (0, 40, 255) and entry 1 is (37, 131, 242): taking an index for a
// grey level gives a visibly different picture.
std::vector<QRgb> paletteOf(int depth)
{
    std::vector<QRgb> palette;
    for (int i = 0; i < (1 << depth); ++i)
        palette.push_back(qRgb((i * 37) % 256, (i * 91 + 40) % 256, 255 - (i * 13) % 256));
    return palette;
}

// The samples are palette positions and pixels holds the colours they stand for. At 2 bits pixel
// (2, 1) has index (6 + 5) % 4 = 3, which paletteOf() makes (111, 57, 216).
Fixture indices(int depth)
{
    Fixture f{Samples(kWidth, kHeight, 1, depth), QImage(kWidth, kHeight, QImage::Format_RGB32)};
    const std::vector<QRgb> palette = paletteOf(depth);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // The remainder keeps the index inside the palette, which has exactly 1 << depth
            // entries.
            const int index = (x * 3 + y * 5) % (1 << depth);
            f.samples.at(x, y, 0) = quint32(index);
            f.pixels.setPixel(x, y, palette[std::size_t(index)]);
        }
    return f;
}

// An Error passes straight through to the test, so this is for files that must be readable;
// refusal() is the one to use where a message is expected.
GrayPlane decoded(const QByteArray &bytes)
{
    GrayPlane plane;
    digitprep::decodeBitmap(bytes, kName, plane);
    return plane;
}

// What our BMP reader gives for a 24-bit BMP of the picture's colours.
GrayPlane asBmp(const QImage &picture)
{
    // Expected values come from the reader's own BMP path, so the tests compare formats with each
    // other and hold no second formula for turning colours into grey.
    return decoded(
        testsupport::buildBmp(picture.convertToFormat(QImage::Format_RGB32), testsupport::BmpKind::Rgb24));
}

// The message decoding throws, or an empty string.
QString refusal(const QByteArray &bytes, GrayPlane &plane)
{
    // The plane belongs to the caller, who can still inspect it after the exception to learn
    // whether it had been sized. Only digitprep::Error counts as a refusal; other exceptions leave
    // this function.
    try {
        digitprep::decodeBitmap(bytes, kName, plane);
    } catch (const digitprep::Error &error) {
        return error.message();
    }
    return QString();
}

// The CRC that PNG puts after each chunk, worked out bit by bit without a table. It starts from
// all ones and is complemented at the end, as the PNG standard requires.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        // The cast stops a byte above 127 from being sign-extended into the upper 24 bits of crc.
        crc ^= quint8(byte);
        // 0u - (crc & 1u) is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is applied only when a one is shifted out.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The valid file that pngClaiming() and the PNG refusals start from, so each of them differs from
// a readable PNG in one respect.
QByteArray greyPng()
{
    return testsupport::writePng(colours(1, 8, false).samples, PNG_COLOR_TYPE_GRAY, false);
}

// A PNG whose header claims width x height, its checksum made to match.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    // After the 8-byte signature come the chunk's length at 8, its type at 12, the 13 header bytes
    // from 16 to 28, and the checksum at 29. The pixel data stays that of a 19 x 11 picture, so
    // such a file suits only tests of the header.
    QByteArray bytes = greyPng();
    qToBigEndian(width, bytes.data() + 16);
    qToBigEndian(height, bytes.data() + 20);
    // The checksum covers the type and the data, 4 + 13 = 17 bytes from offset 12. It has to be
    // computed after both sizes are written, or the file would be refused for its checksum before
    // its size was considered.
    qToBigEndian(crc32(bytes.mid(12, 17)), bytes.data() + 29);
    return bytes;
}

// A valid baseline file, which the refusals then cut short or give another size.
QByteArray greyJpeg()
{
    return testsupport::writeJpeg(colours(1, 8, false).samples, 90, false);
}

// A JPEG whose frame header claims width x height.
QByteArray jpegClaiming(quint16 width, quint16 height)
{
    // The parameters are 16 bits wide because a JPEG frame header stores its sizes that way; 65535
    // is the most it can claim.
    return testsupport::withJpegSize(greyJpeg(), width, height);
}

// Pages beyond the first matter only to multiPageTiffGivesItsFirstPage(); the default gives the
// single directory that tiffClaiming() edits.
QByteArray greyTiff(int pages = 1)
{
    TiffOptions options;
    options.pages = pages;
    return testsupport::writeTiff(colours(1, 8, false).samples, options);
}

// A one-page TIFF whose directory claims width x height.
QByteArray tiffClaiming(quint32 width, quint32 height)
{
    // The edit relies on a classic little-endian TIFF: the directory's offset is at byte 4, and
    // the directory is a 2-byte count followed by 12-byte entries. A BigTIFF has other widths and
    // offsets and would need other arithmetic.
    const QByteArray tiff = greyTiff();
    std::vector<char> bytes(tiff.begin(), tiff.end());
    const quint32 directory = qFromLittleEndian<quint32>(bytes.data() + 4);
    const int entries = qFromLittleEndian<quint16>(bytes.data() + directory);
    for (int i = 0; i < entries; ++i) {
        // Within an entry the tag is at 0, the type at 2, the count at 4 and the value at 8.
        char *entry = bytes.data() + directory + 2 + 12 * i;
        const quint16 tag = qFromLittleEndian<quint16>(entry);
        if (tag != TIFFTAG_IMAGEWIDTH && tag != TIFFTAG_IMAGELENGTH)
            continue;
        // The type is forced to LONG because a SHORT value cannot hold a size such as 70000. The
        // count of one value stays right, so it is left alone.
        qToLittleEndian(quint16(TIFF_LONG), entry + 2);
        qToLittleEndian(tag == TIFFTAG_IMAGEWIDTH ? width : height, entry + 8);
    }
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// How the TIFFs other imaging libraries read are expected to read here.
enum class TiffRule {
    Signed,    // the first sample: negative black, 0 to the largest positive value over the levels
    Lightness, // the first sample, L*, scaled so that 100 reads 255
    Colour,    // the channel average of the colours libtiff's RGBA interface gives
};

// What path holds by rule, as libtiff reads it.
GrayPlane expectedFromLibtiff(const QString &path, TiffRule rule)
{
    // An independent reading to hold the decoder against. When libtiff cannot open the file the
    // plane comes back empty, so callers must check its width before using it.
    GrayPlane plane;
    // The handler is global to the process: libtiff's warnings stay off for the tests that run
    // afterwards too.
    TIFFSetWarningHandler(nullptr);
    TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return plane;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Bits and samples are read with the defaulted getter, which supplies the standard's value
    // when a file leaves the tag out, as one of the old-style JPEG rows does for its samples per
    // pixel.
    std::uint16_t bits = 8;
    std::uint16_t samples = 1;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    plane.resize(int(width), int(height));
    if (rule == TiffRule::Colour) {
        std::vector<std::uint32_t> raster(std::size_t(width) * height);
        // The orientation asks for the top row first, matching plane.row(0); the plain RGBA call
        // would put the bottom row first.
        TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                // The average is truncated, so colours 10, 10 and 12 give 32 / 3 = 10.
                const std::uint32_t p = raster[std::size_t(y) * width + x];
                plane.row(int(y))[x] = std::uint8_t((TIFFGetR(p) + TIFFGetG(p) + TIFFGetB(p)) / 3);
            }
    } else {
        std::vector<unsigned char> line(std::size_t(TIFFScanlineSize(tiff)));
        const bool signedSamples = rule == TiffRule::Signed;
        // The highest bit marks a negative sample. At 16 bits sign is 32768, so the largest
        // positive value is 32767, whereas an unsigned sample may go up to 65535.
        const std::uint64_t sign = std::uint64_t(1) << (bits - 1);
        const std::uint64_t maximum = signedSamples ? sign - 1 : (std::uint64_t(1) << bits) - 1;
        for (std::uint32_t y = 0; y < height; ++y) {
            TIFFReadScanline(tiff, line.data(), y, 0);
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint64_t value = 0;
                // The offset steps over whole pixels and so lands on each pixel's first sample. It
                // needs depths of whole bytes, samples stored pixel by pixel, and a little-endian
                // machine, where the copied bytes become the low ones of value.
                std::memcpy(&value, line.data() + std::size_t(x) * samples * bits / 8, bits / 8);
                // Adding half the maximum rounds to the nearest level. For signed 16 bits, 16384
                // gives (16384 * 255 + 16383) / 32767 = 128. The 64-bit value leaves room for the
                // product even at 32 bits.
                plane.row(int(y))[x] =
                    signedSamples && (value & sign) ? 0 : std::uint8_t((value * 255 + maximum / 2) / maximum);
            }
        }
    }
    TIFFClose(tiff);
    return plane;
}

} // namespace

// The macro specialises a Qt template and must stand at global scope, so the unnamed namespace is
// closed before it and opened again after. Without it TiffRule could not be a column of test data.
Q_DECLARE_METATYPE(TiffRule)

namespace {

// A new sampler for each call keeps anything one file leaves behind from reaching the next, so
// equal lines mean equal readings.
QString sampleLineOf(const QString &path, int digit)
{
    digitprep::DigitSampler sampler;
    return digitprep::sampleLine(sampler.sampleFile(path).grid, digit);
}

} // namespace

// Qt Test runs each slot once for every row its _data partner adds, or once if it has none. The
// slots share no state, so they can be run alone or in any order.
class TestImageFormats : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void variantsReadAsTheirBmp_data();
    void variantsReadAsTheirBmp();
    void jpegReadsWhatItHolds_data();
    void jpegReadsWhatItHolds();
    void sampleDigitsGiveTheirBmpLines();
    void multiPageTiffGivesItsFirstPage();
    void contentDecidesNotTheName();
    void probeGivesTheHeaderSize();
    void readsWhatImagingLibrariesRead_data();
    void readsWhatImagingLibrariesRead();
    void refusals_data();
    void refusals();
};

// Only lossless encodings belong here, because the test demands equality to the last level; JPEG,
// even inside a TIFF, goes in jpegReadsWhatItHolds_data(). Each row is the file's bytes and the
// picture they must read as.
void TestImageFormats::variantsReadAsTheirBmp_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QImage>("pixels");

    for (const bool interlaced : {false, true}) {
        const char *order = interlaced ? "interlaced" : "not interlaced";
        for (int depth : {1, 2, 4, 8, 16}) {
            const Fixture grey = colours(1, depth, false);
            QTest::addRow("PNG %d-bit grey, %s", depth, order)
                << testsupport::writePng(grey.samples, PNG_COLOR_TYPE_GRAY, interlaced) << grey.pixels;
        }
        // PNG has palettes only up to 8 bits, and alpha or colour only at 8 and 16, hence the
        // different depth lists of these loops.
        for (int depth : {1, 2, 4, 8}) {
            const Fixture palette = indices(depth);
            QTest::addRow("PNG %d-bit palette, %s", depth, order)
                << testsupport::writePng(palette.samples, PNG_COLOR_TYPE_PALETTE, interlaced,
                                         paletteOf(depth))
                << palette.pixels;
        }
        for (int depth : {8, 16}) {
            const Fixture greyAlpha = colours(1, depth, true);
            QTest::addRow("PNG %d-bit grey with alpha, %s", depth, order)
                << testsupport::writePng(greyAlpha.samples, PNG_COLOR_TYPE_GRAY_ALPHA, interlaced)
                << greyAlpha.pixels;
            const Fixture rgb = colours(3, depth, false);
            QTest::addRow("PNG %d-bit colour, %s", depth, order)
                << testsupport::writePng(rgb.samples, PNG_COLOR_TYPE_RGB, interlaced) << rgb.pixels;
            const Fixture rgba = colours(3, depth, true);
            QTest::addRow("PNG %d-bit colour with alpha, %s", depth, order)
                << testsupport::writePng(rgba.samples, PNG_COLOR_TYPE_RGB_ALPHA, interlaced) << rgba.pixels;
        }
    }

    // The options are taken by value, so a caller can go on changing its own copy from row to row.
    // They must fit the fixture: an alpha channel in the samples needs extraSamples of 1.
    const auto tiff = [](const char *name, const Fixture &f, TiffOptions options) {
        QTest::newRow(name) << testsupport::writeTiff(f.samples, options) << f.pixels;
    };
    for (int depth : {1, 2, 4, 8, 12, 16, 32}) {
        const QByteArray name = QByteArray("TIFF ") + QByteArray::number(depth) + "-bit grey";
        tiff(name.constData(), colours(1, depth, false), {});
    }
    {
        TiffOptions floats;
        floats.sampleFormat = SAMPLEFORMAT_IEEEFP;
        // The integer samples made here are all replaced below; what is kept is the picture, whose
        // levels become floats from 0 to 1, 51 becoming 0.2.
        Fixture f = colours(1, 32, false);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const float value = float(qRed(f.pixels.pixel(x, y))) / 255.0f;
                // Each sample is a 32-bit slot, so the float's bit pattern is copied in; an
                // assignment would convert it to an integer and lose the fraction.
                std::memcpy(&f.samples.at(x, y, 0), &value, 4);
            }
        tiff("TIFF 32-bit floating-point grey", f, floats);
    }
    {
        // White is 0: the samples are those of the inverted picture.
        TiffOptions whiteIsZero;
        whiteIsZero.photometric = PHOTOMETRIC_MINISWHITE;
        for (int depth : {1, 8}) {
            Fixture f = colours(1, depth, false);
            // sampleFor(255, depth) is the largest sample, 1 or 255 here, so the subtraction
            // cannot go below zero. The picture is left as it was, since the photometric tag
            // undoes the inversion.
            for (quint32 &v : f.samples.values)
                v = sampleFor(255, depth) - v;
            const QByteArray name = QByteArray("TIFF ") + QByteArray::number(depth) + "-bit white is zero";
            tiff(name.constData(), f, whiteIsZero);
        }
        // CCITT group 4 codes only two-colour pictures, so it is tried at 1 bit alone.
        whiteIsZero.compression = COMPRESSION_CCITTFAX4;
        Fixture fax = colours(1, 1, false);
        for (quint32 &v : fax.samples.values)
            v = 1 - v;
        tiff("TIFF 1-bit white is zero, CCITT group 4", fax, whiteIsZero);
    }
    {
        // Signed samples: every negative value black, 0 to the largest positive value over the
        // levels, so white is the largest.
        TiffOptions signedSamples;
        signedSamples.sampleFormat = SAMPLEFORMAT_INT;
        for (int depth : {4, 8, 16, 32}) {
            Fixture f = colours(1, depth, false);
            // At 8 bits largest is 127 and mask 255. The 64-bit type is needed at 32 bits, where
            // mask shifts by the full width of a quint32.
            const quint64 largest = (quint64(1) << (depth - 1)) - 1;
            const quint64 mask = (quint64(1) << depth) - 1;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    // Pixel (1, 0) is given the largest value so that white is certain to occur.
                    // At 32 bits the other values stay below 1.2 million out of 2147483647 and
                    // round to level 0, so without it that picture would be wholly black.
                    const quint64 value = x == 1 && y == 0 ? largest
                                                           : (x * 7919u + y * 104729u) % (largest + 1);
                    // Flipping all the bits of a value v gives -(v + 1) in two's complement: at 8
                    // bits 5 becomes 250, which is -6. The mask drops the bits above the depth.
                    // Pixel (0, 0) is 0 flipped, giving -1, the negative value nearest to zero.
                    const bool negative = (x + y) % 5 == 0;
                    f.samples.at(x, y, 0) = quint32(negative ? (~value & mask) : value);
                    // The nearest level, computed as in expectedFromLibtiff(): at 8 bits 64 gives
                    // (64 * 255 + 63) / 127 = 129.
                    const int level = negative ? 0 : int((value * 255 + largest / 2) / largest);
                    f.pixels.setPixel(x, y, qRgb(level, level, level));
                }
            const QByteArray name = QByteArray("TIFF ") + QByteArray::number(depth) + "-bit signed grey";
            tiff(name.constData(), f, signedSamples);
        }
    }
    for (int photometric : {PHOTOMETRIC_CIELAB, PHOTOMETRIC_ICCLAB}) {
        // The lightness L* is the grey, L* = 100 white; a* and b* do not count.
        TiffOptions lab;
        lab.photometric = photometric;
        for (int depth : {8, 16}) {
            // The three channels are filled as for colour, and then the picture is replaced by the
            // grey of channel 0. The other two keep their varying values, so a reader that let
            // them count would not match.
            Fixture f = colours(3, depth, false);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const int level = levelAt(x, y, 0, depth);
                    f.pixels.setPixel(x, y, qRgb(level, level, level));
                }
            const QByteArray name = QByteArray("TIFF ") + QByteArray::number(depth) + "-bit "
                                    + (photometric == PHOTOMETRIC_CIELAB ? "CIE" : "ICC") + " L*a*b*";
            tiff(name.constData(), f, lab);
        }
    }
    for (int depth : {1, 4, 8}) {
        TiffOptions palette;
        palette.photometric = PHOTOMETRIC_PALETTE;
        palette.palette = paletteOf(depth);
        const QByteArray name = QByteArray("TIFF ") + QByteArray::number(depth) + "-bit palette";
        tiff(name.constData(), indices(depth), palette);
    }
    TiffOptions rgb;
    rgb.photometric = PHOTOMETRIC_RGB;
    tiff("TIFF 8-bit colour", colours(3, 8, false), rgb);
    tiff("TIFF 16-bit colour", colours(3, 16, false), rgb);
    // The copy keeps the RGB photometric, and the one extra sample stands for the fourth channel
    // that colours() adds when withAlpha is true.
    TiffOptions rgba = rgb;
    rgba.extraSamples = 1;
    tiff("TIFF 8-bit colour with alpha", colours(3, 8, true), rgba);
    tiff("TIFF 16-bit colour with alpha", colours(3, 16, true), rgba);
    {
        // Colours premultiplied by alpha are divided by it: opaque pixels keep theirs, and
        // fully transparent ones, which keep none, read black.
        TiffOptions premultiplied = rgba;
        premultiplied.extraKind = EXTRASAMPLE_ASSOCALPHA;
        Fixture f = colours(3, 8, true);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Only alpha 255 and 0 are used, so the division is exact and the rows can be
                // compared without tolerance; values between would bring in rounding.
                const bool opaque = (x + y) % 3 != 0;
                f.samples.at(x, y, 3) = opaque ? 255 : 0;
                if (!opaque) {
                    for (int c = 0; c < 3; ++c)
                        f.samples.at(x, y, c) = 0;
                    f.pixels.setPixel(x, y, qRgb(0, 0, 0));
                }
            }
        tiff("TIFF 8-bit colour with premultiplied alpha", f, premultiplied);
    }
    TiffOptions separate = rgb;
    separate.separate = true;
    tiff("TIFF 8-bit colour, separate planes", colours(3, 8, false), separate);
    // The same options are carried on from the row before, so this file is stored in separate
    // planes as well. One row a strip makes 11 strips for each of 4 channels, 44 in all.
    separate.extraSamples = 1;
    separate.rowsPerStrip = 1;
    tiff("TIFF 16-bit colour with alpha, separate planes, a strip a row", colours(3, 16, true), separate);
    {
        // Ink is subtracted from white: C, M, Y of 255 - R, G, B and no black give R, G, B.
        TiffOptions cmyk;
        cmyk.photometric = PHOTOMETRIC_SEPARATED;
        Fixture rgbPicture = colours(3, 8, false);
        // Expected pixels are the original colours. A red of 200 is stored as 55 of cyan, and 255
        // - 55 reads as 200 again.
        Fixture f{Samples(kWidth, kHeight, 4, 8), rgbPicture.pixels};
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    f.samples.at(x, y, c) = 255 - rgbPicture.samples.at(x, y, c);
        tiff("TIFF CMYK", f, cmyk);
    }
    for (int compression : {COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS}) {
        TiffOptions compressed = rgb;
        compressed.compression = compression;
        const QByteArray name = "TIFF 8-bit colour, compression " + QByteArray::number(compression);
        tiff(name.constData(), colours(3, 8, false), compressed);
    }
    TiffOptions tiles = rgb;
    // TIFF tile sides are multiples of 16, so this is the smallest tile. The picture takes two,
    // and only 3 columns of the second and 11 of the 16 rows belong to it; the padding must not
    // reach the plane.
    tiles.tileSize = 16;
    tiles.compression = COMPRESSION_LZW;
    tiff("TIFF 8-bit colour, 16 x 16 tiles, LZW", colours(3, 8, false), tiles);
    tiff("TIFF 16-bit colour, 16 x 16 tiles, LZW", colours(3, 16, false), tiles);
    TiffOptions tiledGrey;
    tiledGrey.tileSize = 16;
    tiff("TIFF 4-bit grey, 16 x 16 tiles", colours(1, 4, false), tiledGrey);
    // LZW stays set from above, and each channel now has its own two tiles, six in all.
    tiles.separate = true;
    tiff("TIFF 8-bit colour, 16 x 16 tiles, separate planes", colours(3, 8, false), tiles);
    // Starts again from rgb, not from tiles, so the first BigTIFF is uncompressed and in strips.
    TiffOptions big = rgb;
    big.bigTiff = true;
    tiff("BigTIFF 8-bit colour", colours(3, 8, false), big);
    big.tileSize = 16;
    tiff("BigTIFF 16-bit colour, 16 x 16 tiles", colours(3, 16, false), big);
}

// Each variant gives the channel averages a BMP of the same colours gives, alpha ignored, and
// hands over every row once, as it is in the plane.
void TestImageFormats::variantsReadAsTheirBmp()
{
    // The rows handed to the consumer are checked in two ways: the count shows a row delivered
    // twice or left out, and comparing the copy with the plane shows a row with the wrong content
    // or in the wrong place.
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

// The baseline column is a second file that must decode to exactly the same plane. It matters for
// the progressive rows; the others name their own bytes there and rest on the comparison with the
// picture.
void TestImageFormats::jpegReadsWhatItHolds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("baseline");
    QTest::addColumn<QImage>("pixels");

    // A smooth picture, which JPEG keeps within a few levels.
    Fixture grey{Samples(64, 48, 1, 8), QImage(64, 48, QImage::Format_RGB32)};
    // Both start with grey's picture only to have an image of the right size. QImage detaches on
    // writing, so setting pixels in colour leaves grey's as they are, and cmyk gets colour's
    // picture after the loop.
    Fixture colour{Samples(64, 48, 3, 8), grey.pixels};
    Fixture cmyk{Samples(64, 48, 4, 8), grey.pixels};
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            // The ranges stay within 0 to 255 without clamping: r runs from 255 down to 129, g
            // from 100 to 194 and b from 0 to 220.
            const int r = 255 - x * 2;
            const int g = 100 + y * 2;
            const int b = (x + y) * 2;
            grey.samples.at(x, y, 0) = quint32(r);
            grey.pixels.setPixel(x, y, qRgb(r, r, r));
            colour.samples.at(x, y, 0) = quint32(r);
            colour.samples.at(x, y, 1) = quint32(g);
            colour.samples.at(x, y, 2) = quint32(b);
            colour.pixels.setPixel(x, y, qRgb(r, g, b));
            // Stored inverted, as with Adobe's marker: what is left of white, no black ink.
            cmyk.samples.at(x, y, 0) = quint32(r);
            cmyk.samples.at(x, y, 1) = quint32(g);
            cmyk.samples.at(x, y, 2) = quint32(b);
            cmyk.samples.at(x, y, 3) = 255;
        }
    cmyk.pixels = colour.pixels;
    for (const Fixture *f : {&grey, &colour, &cmyk}) {
        const char *kind = f->samples.channels == 1 ? "grey" : f->samples.channels == 3 ? "colour" : "CMYK";
        // Both files are made from the same samples at the same quality, so they hold the same
        // quantised coefficients and differ only in the order these are stored.
        const QByteArray baseline = testsupport::writeJpeg(f->samples, 95, false);
        QTest::addRow("JPEG %s", kind) << baseline << baseline << f->pixels;
        QTest::addRow("progressive JPEG %s", kind)
            << testsupport::writeJpeg(f->samples, 95, true) << baseline << f->pixels;
    }
    TiffOptions jpegInTiff;
    jpegInTiff.photometric = PHOTOMETRIC_YCBCR;
    jpegInTiff.compression = COMPRESSION_JPEG;
    // JPEG strips have to end on a block boundary, which is 16 rows when the colour is halved
    // vertically. The 48 rows make three full strips.
    jpegInTiff.rowsPerStrip = 16;
    const QByteArray ycbcr = testsupport::writeTiff(colour.samples, jpegInTiff);
    QTest::newRow("TIFF of JPEG-compressed YCbCr") << ycbcr << ycbcr << colour.pixels;
    // YCbCr without JPEG compression is turned into colour by libtiff, within a level or two.
    Fixture neutral{Samples(64, 48, 3, 8), grey.pixels};
    // A Cb and Cr of 128 mean no colour, so red, green and blue all equal Y and the expected
    // picture is simply the grey one. Being constant, they also lose nothing to colour
    // subsampling.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            neutral.samples.at(x, y, 0) = grey.samples.at(x, y, 0);
            neutral.samples.at(x, y, 1) = 128;
            neutral.samples.at(x, y, 2) = 128;
        }
    for (int compression : {COMPRESSION_NONE, COMPRESSION_LZW}) {
        TiffOptions plainYcbcr;
        plainYcbcr.photometric = PHOTOMETRIC_YCBCR;
        plainYcbcr.compression = compression;
        // Seven rows a strip cut 48 rows into six full strips and a last one of 6, so the reader
        // meets a short strip.
        plainYcbcr.rowsPerStrip = 7;
        const QByteArray bytes = testsupport::writeTiff(neutral.samples, plainYcbcr);
        QTest::addRow("TIFF of YCbCr, %s", compression == COMPRESSION_NONE ? "uncompressed" : "LZW")
            << bytes << bytes << grey.pixels;
    }
    // The compression and the strips of 16 rows carry over from the YCbCr file; only the
    // photometric changes, to suit one channel.
    jpegInTiff.photometric = PHOTOMETRIC_MINISBLACK;
    const QByteArray greyJpegTiff = testsupport::writeTiff(grey.samples, jpegInTiff);
    QTest::newRow("TIFF of JPEG-compressed grey") << greyJpegTiff << greyJpegTiff << grey.pixels;
}

// JPEG is lossy, in a file of its own or inside a TIFF: its pixels are within a few levels of the
// picture, and a progressive file holds exactly the pixels of the baseline one.
void TestImageFormats::jpegReadsWhatItHolds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, baseline);
    QFETCH(QImage, pixels);
    const GrayPlane plane = decoded(bytes);
    // Up to 6 levels of loss are allowed against the picture, but none against the baseline file
    // below, because progressive order alone changes no pixel.
    const QString difference = referenceDifference(plane, pixels, 6);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    const QString fromBaseline = planeDifference(plane, decoded(baseline));
    QVERIFY2(fromBaseline.isEmpty(), qPrintable(fromBaseline));
}

// The sample digits stored as PNG and as TIFF give the sample lines of their BMP files.
void TestImageFormats::sampleDigitsGiveTheirBmpLines()
{
    QTemporaryDir dir;
    for (int digit = 0; digit < 10; ++digit) {
        const QString bmp = QStringLiteral(DIGITPREP_SAMPLE_DIGITS "/%1.bmp").arg(digit);
        const Samples samples = testsupport::samplesOf(QImage(bmp));
        // Stops at a sample digit that could not be loaded, before files are written from an empty
        // picture.
        QVERIFY(samples.width > 0);
        TiffOptions lzw;
        lzw.photometric = PHOTOMETRIC_RGB;
        lzw.compression = COMPRESSION_LZW;
        const QString png = dir.filePath(QStringLiteral("%1.png").arg(digit));
        const QString tif = dir.filePath(QStringLiteral("%1.tif").arg(digit));
        // The PNG is interlaced, so the sampler is also tried on rows that are complete only after
        // the last pass.
        QVERIFY(testsupport::writeFile(png, testsupport::writePng(samples, PNG_COLOR_TYPE_RGB, true)));
        QVERIFY(testsupport::writeFile(tif, testsupport::writeTiff(samples, lzw)));
        // The BMP goes through the same sampler, and the digit is the same in all three calls, so
        // a difference can only come from how the file was read.
        const QString expected = sampleLineOf(bmp, digit);
        QCOMPARE(sampleLineOf(png, digit), expected);
        QCOMPARE(sampleLineOf(tif, digit), expected);
    }
}

// A digit is one picture: the first page is read and the later ones are not looked at.
void TestImageFormats::multiPageTiffGivesItsFirstPage()
{
    // All pages are compared as one 19 x 11 picture, the size of a single page.
    const QString difference = planeDifference(decoded(greyTiff(3)), asBmp(colours(1, 8, false).pixels));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// A PNG named 7.bmp and a BMP named 7.png are both read for what they hold.
void TestImageFormats::contentDecidesNotTheName()
{
    QTemporaryDir dir;
    const Fixture picture = colours(3, 8, false);
    const QString pngNamedBmp = dir.filePath(QStringLiteral("7.bmp"));
    const QString bmpNamedPng = dir.filePath(QStringLiteral("7.png"));
    QVERIFY(testsupport::writeFile(pngNamedBmp,
                                   testsupport::writePng(picture.samples, PNG_COLOR_TYPE_RGB, false)));
    QVERIFY(testsupport::writeFile(bmpNamedPng,
                                   testsupport::buildBmp(picture.pixels, testsupport::BmpKind::Rgb24)));
    // One decoder reads both files in turn, so a decode of one format must leave nothing that
    // disturbs the next. The planes are new each time.
    digitprep::BitmapFileDecoder decoder;
    for (const QString &path : {pngNamedBmp, bmpNamedPng}) {
        GrayPlane plane;
        decoder.decode(path, plane);
        const QString difference = planeDifference(plane, asBmp(picture.pixels));
        QVERIFY2(difference.isEmpty(), qPrintable(path + QStringLiteral(": ") + difference));
    }
}

// The size from the header alone, in every format, the descriptor left at the start; nothing
// for what is not a bitmap.
void TestImageFormats::probeGivesTheHeaderSize()
{
    QTemporaryDir dir;
    const Fixture picture = colours(3, 8, false);
    // The loop finds the last two entries by position: the one that is no bitmap must stay last
    // and the PNG claiming 16384 x 16384 just before it. Other files go ahead of them and must be
    // 19 x 11.
    const QList<QByteArray> files = {
        testsupport::buildBmp(picture.pixels, testsupport::BmpKind::Rgb24),
        testsupport::writePng(picture.samples, PNG_COLOR_TYPE_RGB, false),
        testsupport::writeJpeg(picture.samples, 90, true),
        testsupport::writeTiff(picture.samples, {}),
        pngClaiming(16384, 16384),
        QByteArray("seven\n"),
    };
    for (int i = 0; i < files.size(); ++i) {
        // The .img ending gives no hint of the format.
        const QString path = dir.filePath(QStringLiteral("%1.img").arg(i));
        QVERIFY(testsupport::writeFile(path, files[i]));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::optional<digitprep::DecodeMemory> probed = digitprep::probeDecodeMemory(file.handle());
        // A seek of 0 from the current position only reports it. The check comes before the branch
        // for the last file, so the descriptor must be back at the start even when nothing was
        // recognised.
        QCOMPARE(::lseek(file.handle(), 0, SEEK_CUR), off_t(0));
        if (i == files.size() - 1) {
            QVERIFY(!probed);
            continue;
        }
        QVERIFY2(probed, qPrintable(path));
        // That PNG holds the pixel data of a 19 x 11 picture, so 16384 can have come only from its
        // header.
        const int expected = i == files.size() - 2 ? 16384 : kWidth;
        QCOMPARE(probed->shown.width, expected);
        QCOMPARE(probed->shown.height, i == files.size() - 2 ? 16384 : kHeight);
    }
}

// Each row names a file in the sample folder, the rule expectedFromLibtiff() applies to it, and
// the largest difference allowed in a pixel. The signed and L*a*b* files must match exactly, while
// the JPEG ones may be one level off.
void TestImageFormats::readsWhatImagingLibrariesRead_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<TiffRule>("rule");
    QTest::addColumn<int>("tolerance");
    QTest::newRow("signed 16-bit") << QStringLiteral("16bit.s.tif") << TiffRule::Signed << 0;
    QTest::newRow("signed 32-bit, from a 16-bit PGM")
        << QStringLiteral("16_bit_binary_pgm.tiff") << TiffRule::Signed << 0;
    for (const char *lab : {"hopper.Lab.tif", "lab.tif", "lab-red.tif", "lab-green.tif"})
        QTest::addRow("CIE L*a*b*, %s", lab) << QString::fromLatin1(lab) << TiffRule::Lightness << 0;
    QTest::newRow("old-style JPEG of a document scanner")
        << QStringLiteral("old-style-jpeg-compression.tif") << TiffRule::Colour << 1;
    QTest::newRow("old-style JPEG without its samples a pixel")
        << QStringLiteral("old-style-jpeg-compression-no-samplesperpixel.tif") << TiffRule::Colour << 1;
}

// TIFFs of other imaging libraries' test images, once refused: each reads as its rule says.
void TestImageFormats::readsWhatImagingLibrariesRead()
{
    QFETCH(QString, file);
    QFETCH(TiffRule, rule);
    QFETCH(int, tolerance);
    const QString path = QStringLiteral(DIGITPREP_TIFF_SAMPLES "/") + file;
    GrayPlane plane;
    digitprep::BitmapFileDecoder().decode(path, plane);
    const GrayPlane expected = expectedFromLibtiff(path, rule);
    // An empty plane means libtiff could not open the file and there is nothing to compare with.
    QVERIFY(expected.width() > 0);
    // Both sizes must match before the loop, which indexes the expected plane with the decoded
    // one's width and height.
    QCOMPARE(plane.width(), expected.width());
    QCOMPARE(plane.height(), expected.height());
    // The bytes are promoted to int before the subtraction, so a negative difference does not
    // wrap. The first pixel beyond the tolerance ends the test and is named with both values.
    for (int y = 0; y < plane.height(); ++y)
        for (int x = 0; x < plane.width(); ++x)
            if (std::abs(plane.row(y)[x] - expected.row(y)[x]) > tolerance)
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2): %3, expected %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(plane.row(y)[x])
                                     .arg(expected.row(y)[x])));
}

void TestImageFormats::refusals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    // True where the refusal must come before the plane is sized, from the signature or the header
    // alone. It is false for files with a sound header whose data ends later, by which time the
    // plane may exist.
    QTest::addColumn<bool>("beforeAllocating");

    const QString other = QStringLiteral("not a BMP, PNG, JPEG or TIFF file");
    QTest::newRow("text named .png") << QByteArray("seven, drawn by hand\n") << other << true;
    // The length is given because the bytes contain zeros, at which a plain string literal would
    // end.
    QTest::newRow("GIF named .png") << QByteArray("GIF89a\x0D\0\x07\0\0\0\0;", 13) << other << true;
    QTest::newRow("WebP named .png") << QByteArray("RIFF\x1A\0\0\0WEBPVP8 ", 16) << other << true;
    QTest::newRow("empty file") << QByteArray() << other + QStringLiteral(" (the file is empty)") << true;

    const QByteArray png = greyPng();
    const QString pngEnds = QStringLiteral("the file ends inside its PNG data");
    QTest::newRow("PNG signature alone") << png.left(8) << pngEnds << true;
    // The closing IEND chunk takes 12 bytes, so cutting 20 also removes the last 8 of the chunk
    // before it. The header is whole, which is why this row does not ask for an unsized plane.
    QTest::newRow("truncated PNG") << png.left(png.size() - 20) << pngEnds << false;
    QByteArray badCrc = png;
    // Byte 29 is the first of the header's checksum. Flipping one bit there leaves the sizes
    // themselves correct, so the checksum is the only reason to refuse.
    badCrc[29] = char(badCrc[29] ^ 1);
    QTest::newRow("PNG header with a bad checksum")
        << badCrc << QStringLiteral("its PNG header cannot be read (IHDR: CRC error)") << true;
    QTest::newRow("PNG of 20000 x 20000 in its header")
        << pngClaiming(20000, 20000) << QStringLiteral("20000 x 20000 pixels exceeds the 1 GiB limit")
        << true;
    // 16384 x 16384 is 2^28 pixels, exactly 1 GiB at four bytes each, so a single further row goes
    // over the limit.
    QTest::newRow("PNG one row over the limit")
        << pngClaiming(16384, 16385) << QStringLiteral("16384 x 16385 pixels exceeds the 1 GiB limit")
        << true;

    QTest::newRow("JPEG with a huge header")
        << jpegClaiming(65500, 65500) << QStringLiteral("65500 x 65500 pixels exceeds the 1 GiB limit")
        << true;
    const QByteArray jpeg = greyJpeg();
    // Three quarters of the file include the frame header, so the size is known before the data
    // runs out; the 20 bytes of the next row end before it.
    QTest::newRow("JPEG cut short") << jpeg.left(jpeg.size() * 3 / 4)
                                    << QStringLiteral("the file ends inside its JPEG data") << false;
    QTest::newRow("JPEG header alone")
        << jpeg.left(20) << QStringLiteral("the file ends inside its JPEG data") << true;

    const QByteArray tiff = greyTiff();
    // The 8-byte header survives with its offset, but the directory it points to has been cut off.
    QTest::newRow("truncated TIFF") << tiff.left(12) << QStringLiteral("its TIFF header cannot be read")
                                    << true;
    QTest::newRow("TIFF of 70000 x 70000 in its header")
        << tiffClaiming(70000, 70000) << QStringLiteral("70000 x 70000 pixels exceeds the 1 GiB limit")
        << true;
    TiffOptions complexSamples;
    complexSamples.sampleFormat = SAMPLEFORMAT_COMPLEXINT;
    QTest::newRow("TIFF of complex samples")
        << testsupport::writeTiff(colours(1, 16, false).samples, complexSamples)
        << QStringLiteral("a complex sample is not supported") << true;
    // The same 4-bit palette and indices are accepted in variantsReadAsTheirBmp_data(); the signed
    // sample format is the only difference, so it must be what is refused.
    TiffOptions signedPalette;
    signedPalette.photometric = PHOTOMETRIC_PALETTE;
    signedPalette.sampleFormat = SAMPLEFORMAT_INT;
    signedPalette.palette = paletteOf(4);
    QTest::newRow("TIFF palette of signed indices")
        << testsupport::writeTiff(indices(4).samples, signedPalette)
        << QStringLiteral("a palette of 4-bit signed indices is not supported") << true;
}

void TestImageFormats::refusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QFETCH(bool, beforeAllocating);
    GrayPlane plane;
    const QString message = refusal(bytes, plane);
    const QString expected = QStringLiteral("cannot read /x/7.png: ") + reason;
    // Only the start is compared, so a reason may go on with further detail. A file that was read
    // gives an empty message, which fails here too.
    QVERIFY2(message.startsWith(expected), qPrintable(message));
    // A plane that was never resized is still 0 wide. Rows with false leave the width unchecked
    // and do not require an allocation.
    if (beforeAllocating)
        QCOMPARE(plane.width(), 0);
}

// The guiless main creates no GUI application, so the tests run without a display; QImage works
// without one.
QTEST_GUILESS_MAIN(TestImageFormats)
#include "tst_imageformats.moc"
