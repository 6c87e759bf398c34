#include "decode/bmpqtreader.h"

#include "decode/bitmapdecoder.h"
#include "decode/bmppixels.h"
#include "base/error.h"

#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <limits>
#include <mutex>

namespace digitprep {

void raiseQtAllocationLimit()
{
    static std::once_flag raised;
    std::call_once(raised, [] { QImageReader::setAllocationLimit(int(kMaxDecodedBytes >> 20) * 2); });
}

void decodeWithQtReader(QIODevice &device, const QString &name, GrayPlane &plane)
{
    QImageReader reader(&device, "bmp");
    reader.setDecideFormatFromContent(false);
    raiseQtAllocationLimit();
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    // QImage counts a row's bits, rounded up to whole 32-bit words, in an int, and cannot hold a
    // wider row; Qt's reader then fails without saying why. (An unreadable header has no depth,
    // and fails below with Qt's reason.)
    const int depth = std::max<int>(QImage::toPixelFormat(format).bitsPerPixel(), 1);
    const int widest = (std::numeric_limits<int>::max() - 31) / depth;
    if (size.width() > widest)
        throw readError(name, QStringLiteral("rows of %1 pixels are too wide for Qt's BMP reader "
                                             "(at most %2)")
                                  .arg(size.width())
                                  .arg(widest));
    // Run-length encoded data may skip pixels, and Qt leaves those untouched. Reading into an
    // image of the right size and format makes Qt decode into it in place, so skipped pixels
    // keep colour 0 instead of whatever the memory held.
    QImage image(size, format);
    image.fill(0);
    if (!reader.read(&image))
        throw readError(name,
                        QStringLiteral("the pixel data cannot be decoded (%1)")
                            .arg(reader.errorString()));
    planeFromImage(image, plane);
}

void planeFromImage(const QImage &image, GrayPlane &plane)
{
    const int width = image.width();
    const int height = image.height();
    plane.resize(width, height);
    if (image.depth() <= 8) {
        const QImage indexed = image.format() == QImage::Format_Indexed8
            ? image
            : image.convertToFormat(QImage::Format_Indexed8);
        const QList<QRgb> table = indexed.colorTable();
        const IndexAverages averages = indexAverages(table.constData(), std::size_t(table.size()));
        for (int y = 0; y < height; ++y)
            mapIndices(indexed.constScanLine(y), plane.row(y), width, averages);
        return;
    }
    // Straight (not premultiplied) colours, so a transparent pixel keeps the colour it stores.
    const QImage colours = image.format() == QImage::Format_RGB32
            || image.format() == QImage::Format_ARGB32
        ? image
        : image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(colours.constScanLine(y));
        std::uint8_t *out = plane.row(y);
        for (int x = 0; x < width; ++x)
            out[x] = channelAverage(unsigned(qRed(in[x])) + qGreen(in[x]) + qBlue(in[x]));
    }
}

} // namespace digitprep
