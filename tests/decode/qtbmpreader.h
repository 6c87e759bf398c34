#pragma once

// Qt's BMP reader as a second reading of every bitmap, to compare ours with.

#include "base/error.h"
#include "decode/bitmapdecoder.h"
#include "decode/rowconverter.h"
#include "decode/grayplane.h"

#include <QImage>
#include <QImageReader>
#include <QIODevice>
#include <QString>

#include <algorithm>
#include <limits>
#include <mutex>

namespace testsupport {

// Copies image into plane as channel averages. Alpha is ignored; an index beyond the colour
// table of an indexed image reads as black.
inline void planeFromQtImage(const QImage &image, digitprep::GrayPlane &plane)
{
    const int width = image.width();
    const int height = image.height();
    plane.resize(width, height);
    if (image.depth() <= 8) {
        const QImage indexed = image.format() == QImage::Format_Indexed8
                                   ? image
                                   : image.convertToFormat(QImage::Format_Indexed8);
        const QList<QRgb> table = indexed.colorTable();
        const digitprep::IndexAverages averages =
            digitprep::indexAverages(table.constData(), std::size_t(table.size()));
        for (int y = 0; y < height; ++y)
            digitprep::mapIndices(indexed.constScanLine(y), plane.row(y), width, averages);
        return;
    }
    // Straight (not premultiplied) colours, so a transparent pixel keeps the colour it stores.
    const QImage colours = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                               ? image
                               : image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(colours.constScanLine(y));
        std::uint8_t *out = plane.row(y);
        for (int x = 0; x < width; ++x)
            out[x] = digitprep::channelAverage(
                std::uint16_t(unsigned(qRed(in[x])) + qGreen(in[x]) + qBlue(in[x])));
    }
}

// Decodes the device's content with Qt's BMP reader, whatever the content turns out to be
// (never as another format), with Qt's allocation limit raised to twice kMaxDecodedBytes, since
// Qt holds some colour at 8 bytes a pixel where the limit counts 4. Pixels the data leaves
// undefined (skipped by run-length codes) read as colour 0.
// Throws Error "cannot read NAME: REASON" when Qt cannot decode the data, among others when its
// rows are too wide for a QImage.
inline void decodeWithQtReader(QIODevice &device, const QString &name, digitprep::GrayPlane &plane)
{
    static std::once_flag raised;
    std::call_once(raised,
                   [] { QImageReader::setAllocationLimit(int(digitprep::kMaxDecodedBytes >> 20) * 2); });
    QImageReader reader(&device, "bmp");
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    // QImage counts a row's bits, rounded up to whole 32-bit words, in an int, and cannot hold a
    // wider row; Qt's reader then fails without saying why. (An unreadable header has no depth,
    // and fails below with Qt's reason.)
    const int depth = std::max<int>(QImage::toPixelFormat(format).bitsPerPixel(), 1);
    const int widest = (std::numeric_limits<int>::max() - 31) / depth;
    if (size.width() > widest)
        throw digitprep::readError(name, QStringLiteral("rows of %1 pixels are too wide for Qt's "
                                                        "BMP reader (at most %2)")
                                             .arg(size.width())
                                             .arg(widest));
    // Run-length encoded data may skip pixels, and Qt leaves those untouched. Reading into an
    // image of the right size and format makes Qt decode into it in place, so skipped pixels
    // keep colour 0 instead of whatever the memory held.
    QImage image(size, format);
    image.fill(0);
    if (!reader.read(&image))
        throw digitprep::readError(name, QStringLiteral("the pixel data cannot be decoded (%1)")
                                             .arg(reader.errorString()));
    planeFromQtImage(image, plane);
}

} // namespace testsupport
