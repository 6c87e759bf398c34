// Pictures shown turned: the TIFF Orientation tag and the EXIF orientation of JPEG and PNG turn
// the plane as the picture is shown, and what a decode holds at its peak, found from the headers.

#include "bmpbuilder.h"
#include "decode/bitmapdecoder.h"
#include "decode/rowconsumer.h"
#include "formatwriters.h"
#include "orientations.h"
#include "planecompare.h"
#include "planes.h"
#include "sample/digitsample.h"
#include "sample/sample.h"

#include <QtTest>

using digitprep::DecodeMemory;
using digitprep::GrayPlane;
using testsupport::Samples;
using testsupport::TiffOptions;

namespace {

// The sides differ so that orientations 5 to 8, which swap them, also change the size: 7 by 4
// stored is shown as 4 by 7.
constexpr int kWidth = 7;
constexpr int kHeight = 4;

// A grey picture whose every pixel differs from the others, so any turn shows.
Samples picture()
{
    // The largest value is 8 * (3 * 7 + 6) = 216, so every sample fits in 8 bits. Steps of 8 keep
    // neighbouring pixels well apart.
    Samples samples(kWidth, kHeight, 1, 8);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            samples.at(x, y, 0) = quint32(8 * (y * kWidth + x));
    return samples;
}

// A new value needs its own case in file() and, to be tested in all eight orientations, an entry
// in the formats of pictureIsTurnedAsShown_data().
enum class Format { Tiff, TiffYcbcr, Jpeg, Png };

// The picture in format with the orientation given (none for 0), EXIF in either byte order.
QByteArray file(Format format, int orientation, bool bigEndian = false)
{
    // Used by the JPEG and PNG cases only, and not when orientation is 0. The TIFF cases carry the
    // number in their own tag, so bigEndian has no effect on them.
    const QByteArray exif = testsupport::exifBlock(quint16(orientation), bigEndian);
    switch (format) {
    case Format::Tiff: {
        TiffOptions options;
        options.orientation = orientation;
        return testsupport::writeTiff(picture(), options);
    }
    case Format::TiffYcbcr: { // read through libtiff's RGBA interface, which knows orientations too
        Samples ycbcr(kWidth, kHeight, 3, 8);
        const Samples grey = picture();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // The grey value becomes the luma, and chroma of 128 is neutral, so the picture
                // stays grey when turned into RGB.
                ycbcr.at(x, y, 0) = grey.at(x, y, 0);
                ycbcr.at(x, y, 1) = 128;
                ycbcr.at(x, y, 2) = 128;
            }
        TiffOptions options;
        options.photometric = PHOTOMETRIC_YCBCR;
        // Four rows in strips of three leave a last strip of one row, so the turn also has to cope
        // with a short strip.
        options.rowsPerStrip = 3;
        options.orientation = orientation;
        return testsupport::writeTiff(ycbcr, options);
    }
    case Format::Jpeg: {
        // Even quality 100 may change samples. The tests allow for that by comparing with a decode
        // of the same JPEG without EXIF, not with picture().
        const QByteArray jpeg = testsupport::writeJpeg(picture(), 100, false);
        return orientation == 0 ? jpeg : testsupport::withExif(jpeg, exif);
    }
    case Format::Png:
        if (orientation == 0)
            return testsupport::writePng(picture(), PNG_COLOR_TYPE_GRAY, false);
        return testsupport::writePng(picture(), PNG_COLOR_TYPE_GRAY, false, {}, {{"eXIf", exif}});
    }
    // Reached by no Format value, as each case returns; it gives the function a result on every
    // path.
    return {};
}

QImage imageOf(const GrayPlane &plane)
{
    QImage image(plane.width(), plane.height(), QImage::Format_Grayscale8);
    // Copied row by row because QImage pads its lines to multiples of four bytes: a row of 7
    // pixels takes 8 bytes in the image.
    for (int y = 0; y < plane.height(); ++y)
        std::memcpy(image.scanLine(y), plane.row(y), std::size_t(plane.width()));
    return image;
}

// The stored plane as orientation shows it.
GrayPlane shown(const GrayPlane &stored, int orientation)
{
    // The expected turn is made on a QImage by the test support, so the decoder's own turning is
    // not measured against itself.
    return testsupport::planeFromImage(testsupport::shownAs(imageOf(stored), orientation));
}

// The same .tif name goes with JPEG and PNG bytes too, so the suffix cannot be what tells the
// formats apart.
GrayPlane decoded(const QByteArray &bytes)
{
    GrayPlane plane;
    digitprep::decodeBitmap(bytes, QStringLiteral("/x/7.tif"), plane);
    return plane;
}

} // namespace

// Qt Test runs the private slots as tests and pairs each with the slot of the same name ending in
// _data, which fills its rows. Rename both together, or the test runs without its rows and QFETCH
// fails.
class TestOrientation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pictureIsTurnedAsShown_data();
    void pictureIsTurnedAsShown();
    void oddOrientationsReadAsStored_data();
    void oddOrientationsReadAsStored();
    void largePictureTurnsAcross();
    void turnedDigitsGiveTheirBmpLines();
    void probeGivesWhatADecodeHolds_data();
    void probeGivesWhatADecodeHolds();
};

void TestOrientation::pictureIsTurnedAsShown_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("orientation");
    const std::pair<Format, const char *> formats[] = {{Format::Tiff, "TIFF"},
                                                       {Format::TiffYcbcr, "TIFF of YCbCr"},
                                                       {Format::Jpeg, "JPEG"},
                                                       {Format::Png, "PNG"}};
    // Orientation 1 is included although it turns nothing: an explicit 1 must give the same plane
    // as a file that states no orientation.
    for (const auto &[format, name] : formats)
        for (int orientation = 1; orientation <= 8; ++orientation)
            QTest::addRow("%s, orientation %d", name, orientation)
                << file(format, orientation) << file(format, 0) << orientation;
    QTest::newRow("JPEG, big-endian EXIF, orientation 6")
        << file(Format::Jpeg, 6, true) << file(Format::Jpeg, 0) << 6;
    QTest::newRow("PNG, big-endian EXIF, orientation 8")
        << file(Format::Png, 8, true) << file(Format::Png, 0) << 8;
    const QByteArray exif = testsupport::exifBlock(6, false);
    QTest::newRow("interlaced PNG, orientation 6")
        << testsupport::writePng(picture(), PNG_COLOR_TYPE_GRAY, true, {}, {{"eXIf", exif}})
        << testsupport::writePng(picture(), PNG_COLOR_TYPE_GRAY, true) << 6;
    const QByteArray xmp = QByteArray("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 40);
    const QByteArray jpeg = testsupport::writeJpeg(picture(), 100, false);
    QTest::newRow("JPEG, EXIF after an XMP marker, orientation 5")
        << testsupport::withApp1(testsupport::withExif(jpeg, testsupport::exifBlock(5, false)), xmp) << jpeg
        << 5;
    // The outer withExif() call adds its marker in front, so the file says 2 first and 4 second.
    // The first has to win.
    QTest::newRow("JPEG, two EXIF markers, the first saying 2")
        << testsupport::withExif(testsupport::withExif(jpeg, testsupport::exifBlock(4, false)),
                                 testsupport::exifBlock(2, false))
        << jpeg << 2;
    const QByteArray progressive = testsupport::writeJpeg(picture(), 100, true);
    QTest::newRow("progressive JPEG, orientation 7")
        << testsupport::withExif(progressive, testsupport::exifBlock(7, false)) << progressive << 7;
}

// The plane is the picture as shown, and the rows handed on are the plane's, each once.
void TestOrientation::pictureIsTurnedAsShown()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, stored);
    QFETCH(int, orientation);
    GrayPlane plane;
    RowCopy rows;
    // The plane and the consumer are filled by one decode, so the checks below compare what that
    // decode handed on with what it kept.
    digitprep::decodeBitmap(bytes, QStringLiteral("/x/7.tif"), plane, &rows);
    const QString difference = planeDifference(plane, shown(decoded(stored), orientation));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // The count catches a row handed on twice, which the copy alone could hide by overwriting it
    // with the same pixels.
    QCOMPARE(rows.taken, plane.height());
    const QString rowDifference = planeDifference(rows.copy, plane);
    QVERIFY2(rowDifference.isEmpty(), qPrintable(rowDifference));
    const std::optional<DecodeMemory> probed = digitprep::probeDecodeMemory(bytes);
    // QVERIFY leaves the test on failure, so the optional is not dereferenced when empty.
    QVERIFY(probed);
    // The probe gives the sides after turning: for orientation 6 the width is 4 and the height 7.
    QCOMPARE(probed->shown.width, plane.width());
    QCOMPARE(probed->shown.height, plane.height());
}

void TestOrientation::oddOrientationsReadAsStored_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("stored");
    const QByteArray jpeg = file(Format::Jpeg, 0);
    QTest::newRow("TIFF, orientation 9") << file(Format::Tiff, 9) << file(Format::Tiff, 0);
    // The EXIF block is added here by hand because file() takes 0 to mean no EXIF at all.
    QTest::newRow("JPEG, orientation 0")
        << testsupport::withExif(jpeg, testsupport::exifBlock(0, false)) << jpeg;
    // The uncut block says 6, so a decoder that still drew an orientation from the remains would
    // show a turned picture.
    QTest::newRow("JPEG, EXIF cut inside its directory")
        << testsupport::withExif(jpeg, testsupport::exifBlock(6, false).left(14)) << jpeg;
    // A little-endian TIFF header whose directory offset is 0x7FFFFFFF, far beyond these 8 bytes.
    // The length is passed because the literal holds a zero byte, where the string would otherwise
    // end.
    QTest::newRow("JPEG, EXIF whose directory lies past its end")
        << testsupport::withExif(jpeg, QByteArray("II*\0\xFF\xFF\xFF\x7F", 8)) << jpeg;
    QTest::newRow("JPEG, APP1 shorter than the EXIF name") << testsupport::withApp1(jpeg, "Exi") << jpeg;
    QTest::newRow("JPEG, empty EXIF block") << testsupport::withExif(jpeg, QByteArray()) << jpeg;
    // The replacement name is also four bytes long, so the length stated in the marker still
    // holds.
    QTest::newRow("JPEG, APP1 that is not EXIF")
        << testsupport::withExif(jpeg, QByteArray()).replace("Exif", "Xmp ") << jpeg;
    // The text starts with the big-endian mark MM, but the number 42 that must follow in a TIFF
    // header is missing.
    QTest::newRow("PNG, eXIf of another format")
        << testsupport::writePng(picture(), PNG_COLOR_TYPE_GRAY, false, {}, {{"eXIf", "MMnot a TIFF"}})
        << file(Format::Png, 0);
}

// An orientation outside 1 to 8, or EXIF too broken to give one, leaves the picture as stored.
void TestOrientation::oddOrientationsReadAsStored()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, stored);
    const QString difference = planeDifference(decoded(bytes), decoded(stored));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// A picture wider than the blocks it is turned in, of sides that are no multiple of them, in
// strips and in tiles, whose rows are written a tile at a time.
void TestOrientation::largePictureTurnsAcross()
{
    Samples samples(300, 131, 1, 8);
    // One step right adds 7 and one step down adds 13, modulo 256, so swapped axes show at once:
    // (1, 0) holds 7 and (0, 1) holds 13.
    for (int y = 0; y < samples.height; ++y)
        for (int x = 0; x < samples.width; ++x)
            samples.at(x, y, 0) = quint32((x * 7 + y * 13) % 256);
    // Size 0 writes strips. Tiles of 32 need 10 across and 5 down, the last ones holding only 12
    // columns and 3 rows of the picture.
    for (int tileSize : {0, 32}) {
        // Made anew for each layout, so the stored plane below is written before any orientation
        // is set.
        TiffOptions options;
        options.tileSize = tileSize;
        const GrayPlane stored = decoded(testsupport::writeTiff(samples, options));
        for (int orientation = 2; orientation <= 8; ++orientation) {
            options.orientation = orientation;
            const QString difference = planeDifference(decoded(testsupport::writeTiff(samples, options)),
                                                       shown(stored, orientation));
            QVERIFY2(difference.isEmpty(),
                     qPrintable(QStringLiteral("tiles of %1, orientation %2: ").arg(tileSize).arg(orientation)
                                + difference));
        }
    }
}

// Each sample digit stored turned away, with the orientation that turns it back, gives the sample
// line of its BMP: the ink bounds and the grid are those of the picture as shown.
void TestOrientation::turnedDigitsGiveTheirBmpLines()
{
    QTemporaryDir dir;
    digitprep::DigitSampler sampler;
    for (int digit = 0; digit < 10; ++digit) {
        const QString bmp = QStringLiteral(DIGITPREP_SAMPLE_DIGITS "/%1.bmp").arg(digit);
        const QString expected = digitprep::sampleLine(sampler.sampleFile(bmp).grid, digit);
        const GrayPlane upright = testsupport::planeFromImage(QImage(bmp));
        for (int orientation = 2; orientation <= 8; ++orientation) {
            // Orientations 6 and 8 undo each other, and the rest undo themselves. A digit tagged 6
            // is therefore stored as 8 would show it, and decoding turns it upright.
            const GrayPlane stored = shown(upright, testsupport::undoing(orientation));
            Samples samples(stored.width(), stored.height(), 1, 8);
            for (int y = 0; y < stored.height(); ++y)
                for (int x = 0; x < stored.width(); ++x)
                    samples.at(x, y, 0) = stored.row(y)[x];
            TiffOptions options;
            options.orientation = orientation;
            const QString path = dir.filePath(QStringLiteral("%1-%2.tif").arg(digit).arg(orientation));
            QVERIFY(testsupport::writeFile(path, testsupport::writeTiff(samples, options)));
            // Whole sample lines are compared, so ink bounds taken from the stored picture would
            // show up as a different grid.
            QCOMPARE(digitprep::sampleLine(sampler.sampleFile(path).grid, digit), expected);
        }
    }
}

void TestOrientation::probeGivesWhatADecodeHolds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("plane");
    QTest::addColumn<qint64>("turned");
    // A lower bound only, since libraries may pad rows or hold more. The plane and its turned copy
    // are checked exactly.
    QTest::addColumn<qint64>("leastBuffers");

    const qint64 pixels = kWidth * kHeight;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QByteArray bmp = testsupport::buildBmp(image, testsupport::BmpKind::Rgb24);
    // 4 * 7 * 3 = 84 bytes of pixels; the file pads each row of 21 bytes to 24, which the bound
    // leaves out.
    QTest::newRow("BMP: its pixel data through the read block")
        << bmp << pixels << qint64(0) << qint64(kHeight * kWidth * 3);
    QTest::newRow("PNG: rows") << file(Format::Png, 0) << pixels << qint64(0) << qint64(3 * kWidth);
    // Orientation 6 swaps the sides, so the turned picture needs another 28 bytes beside the first
    // plane.
    QTest::newRow("PNG shown turned: a second plane")
        << file(Format::Png, 6) << pixels << pixels << qint64(3 * kWidth);
    // Orientation 3 keeps the sides, so pixels can change places within the one plane and no
    // second one is counted.
    QTest::newRow("JPEG shown upside down: turned in place")
        << file(Format::Jpeg, 3) << pixels << qint64(0) << qint64(kWidth);
    Samples wide(2000, 1000, 1, 8);
    // A progressive JPEG spreads its coefficients over several scans, so they are all kept until
    // the end: two bytes each, 4,000,000 for this picture.
    QTest::newRow("progressive JPEG: every coefficient")
        << testsupport::writeJpeg(wide, 90, true) << qint64(2000 * 1000) << qint64(0)
        << qint64(2000 * 1000 * 2);
    TiffOptions strips;
    strips.rowsPerStrip = 100;
    // One whole strip is held at a time: 100 rows of 2000 bytes make 200,000.
    QTest::newRow("TIFF: a strip of 100 rows")
        << testsupport::writeTiff(wide, strips) << qint64(2000 * 1000) << qint64(0) << qint64(2000 * 100);
    QTest::newRow("TIFF shown turned") << file(Format::Tiff, 8) << pixels << pixels << qint64(kWidth);
}

// From the headers alone: the plane, its turned copy and the buffers, and for a bitmap held in
// memory its bytes; nothing for what is no bitmap.
void TestOrientation::probeGivesWhatADecodeHolds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, plane);
    QFETCH(qint64, turned);
    QFETCH(qint64, leastBuffers);
    const std::optional<DecodeMemory> memory = digitprep::probeDecodeMemory(bytes);
    QVERIFY(memory);
    QCOMPARE(memory->plane, plane);
    QCOMPARE(memory->turned, turned);
    QVERIFY2(memory->buffers >= leastBuffers, qPrintable(QString::number(memory->buffers)));
    // Bytes handed over in memory stay there throughout the decode, so they count towards the
    // peak.
    QCOMPARE(memory->file, qint64(bytes.size()));
    QCOMPARE(memory->total(), memory->plane + memory->turned + memory->buffers + memory->file);

    // Declared before the QFile so that the file is closed before the directory is removed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("7.img"));
    QVERIFY(testsupport::writeFile(path, bytes));
    QFile opened(path);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    // The file must be open here, as the probe works on its descriptor. Its contents are not held
    // in memory, so file is 0 while the buffers stay the same.
    const std::optional<DecodeMemory> streamed = digitprep::probeDecodeMemory(opened.handle());
    QVERIFY(streamed);
    QCOMPARE(streamed->file, qint64(0));
    QCOMPARE(streamed->buffers, memory->buffers);
    QVERIFY(!digitprep::probeDecodeMemory(QByteArray("seven\n")));
}

// No GUI application is started, so the test runs without a display; QImage does not need one.
QTEST_GUILESS_MAIN(TestOrientation)
#include "tst_orientation.moc"
