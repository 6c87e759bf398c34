// The command line over pictures of other formats, from the outside: digits stored turned away
// with the orientation that turns them back give the data file and 16 x 16 files of the upright
// BMPs, TIFFs other imaging libraries read are read, and a TIFF whose rows would need gigabytes
// is refused by name under a tight limit on memory.

#include "batchprocess.h"
#include "formatwriters.h"
#include "orientations.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

using namespace clitest;

namespace {

// The sample digit as an 8-bit grey picture turned the other way from orientation, so that
// orientation shows it upright again.
Samples storedTurnedAway(int digit, int orientation)
{
    const QImage upright = QImage(sampleDigitPath(digit)).convertToFormat(QImage::Format_Grayscale8);
    const QImage stored = shownAs(upright, undoing(orientation));
    Samples samples(stored.width(), stored.height(), 1, 8);
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < stored.width(); ++x)
            samples.at(x, y, 0) = stored.constScanLine(y)[x];
    return samples;
}

// A turned digit in one of the three formats that say how they are shown.
QByteArray turnedDigit(int digit)
{
    const int orientation = 1 + (digit * 3) % 8;
    const Samples samples = storedTurnedAway(digit, orientation);
    const QByteArray exif = exifBlock(quint16(orientation), digit % 2 == 0);
    if (digit % 2 == 0)
        return writePng(samples, PNG_COLOR_TYPE_GRAY, digit % 4 == 0, {}, {{"eXIf", exif}});
    TiffOptions options;
    options.orientation = orientation;
    options.compression = COMPRESSION_LZW;
    return writeTiff(samples, options);
}

} // namespace

class TestPictureFormats : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void turnedDigitsGiveTheUprightData();
    void tiffsOfOtherLibrariesAreRead();
    void tiffRowsOfGigabytesRefusedByName();
};

void TestPictureFormats::turnedDigitsGiveTheUprightData()
{
    QTemporaryDir work;
    const QString upright = work.filePath(QStringLiteral("upright"));
    const QString turned = work.filePath(QStringLiteral("turned"));
    QVERIFY(QDir().mkpath(upright) && QDir().mkpath(turned));
    for (int digit = 0; digit < 10; ++digit) {
        const QString name = QStringLiteral("/%1.bmp").arg(digit);
        QVERIFY(QFile::copy(sampleDigitPath(digit), upright + name));
        QVERIFY(writeAll(turned + name, turnedDigit(digit)));
    }
    const BatchResult first = runBatch(work.path(), {QStringLiteral("upright")});
    QVERIFY2(first.finished && first.exitCode == 0, first.err.constData());
    const QByteArray expected = readAll(work.filePath(QStringLiteral("test.data")));
    const BatchResult second = runBatch(work.path(), {QStringLiteral("turned")});
    QVERIFY2(second.finished && second.exitCode == 0, second.err.constData());
    const QByteArray data = readAll(work.filePath(QStringLiteral("test.data")));
    QVERIFY(!expected.isEmpty());
    QVERIFY2(data == expected, qPrintable(firstDifference(lines(data), lines(expected))));
    for (int digit = 0; digit < 10; ++digit)
        QVERIFY2(readAll(gridImagePath(turned, digit)) == readAll(gridImagePath(upright, digit)),
                 qPrintable(QStringLiteral("16 x 16 file of digit %1").arg(digit)));
}

// Signed, L*a*b* and old-style JPEG TIFFs, under the digits' names.
void TestPictureFormats::tiffsOfOtherLibrariesAreRead()
{
    const QStringList files =
        QDir(QStringLiteral(DIGITPREP_TIFF_SAMPLES))
            .entryList({QStringLiteral("*.tif"), QStringLiteral("*.tiff")}, QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 8);
    QTemporaryDir work;
    for (int digit = 0; digit < files.size(); ++digit)
        QVERIFY(QFile::copy(QStringLiteral(DIGITPREP_TIFF_SAMPLES "/") + files[digit],
                            work.filePath(QStringLiteral("%1.bmp").arg(digit))));
    const BatchResult result = runBatch(work.path(), {QStringLiteral("--no-pictures"), QStringLiteral(".")});
    QVERIFY(result.finished);
    // Only 8 and 9 are missing.
    QCOMPARE(result.exitCode, 3);
    QCOMPARE(lines(result.err),
             QStringList({QStringLiteral("./8.bmp NOT FOUND!"), QStringLiteral("./9.bmp NOT FOUND!")}));
    QCOMPARE(lines(readAll(work.filePath(QStringLiteral("test.data")))).size(), 8);
}

// 242 bytes asking for 65535 x 900 pixels of 65535 samples each: refused from the header, so the
// reason is the rows' and not a lack of memory, under a limit far below what one row needs.
void TestPictureFormats::tiffRowsOfGigabytesRefusedByName()
{
    QByteArray bomb("II*\0\x08\0\0\0", 8);
    const quint16 entries[][2] = {{256, 4}, {257, 4}, {258, 3}, {259, 3}, {262, 3},
                                  {273, 4}, {277, 3}, {278, 4}, {279, 4}};
    const quint32 values[] = {65535, 900, 8, 1, 1, 122, 65535, 900, 120};
    bomb.append(char(9)).append(char(0));
    for (int i = 0; i < 9; ++i) {
        char entry[12] = {};
        qToLittleEndian(entries[i][0], entry);
        qToLittleEndian(entries[i][1], entry + 2);
        qToLittleEndian(quint32(1), entry + 4);
        if (entries[i][1] == 3)
            qToLittleEndian(quint16(values[i]), entry + 8);
        else
            qToLittleEndian(values[i], entry + 8);
        bomb.append(entry, 12);
    }
    bomb.append(QByteArray(4 + 120, '\0'));
    QTemporaryDir work;
    QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("d"))));
    QVERIFY(writeAll(work.filePath(QStringLiteral("d/0.bmp")), bomb));
    // The address sanitizer's shadow memory needs more than the limit; the reason alone then shows
    // that nothing was tried.
    const BatchResult result =
        runBatch(work.path(), {QStringLiteral("d")}, batchProgram(), QProcess::SeparateChannels, [] {
#if !defined(__SANITIZE_ADDRESS__)
            const rlimit space{rlim_t(600) << 20, rlim_t(600) << 20};
            ::setrlimit(RLIMIT_AS, &space);
#endif
        });
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(QString::fromLocal8Bit(result.err),
             QStringLiteral("digitprep-batch: cannot read d/0.bmp: its TIFF rows of 65535 pixels of 65535 "
                            "samples of 8 bits need 4294836225 bytes each, more than the 1 GiB limit\n"));
}

QTEST_GUILESS_MAIN(TestPictureFormats)
#include "tst_pictureformats.moc"
