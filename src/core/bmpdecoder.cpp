#include "bmpdecoder.h"

#include "error.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>

namespace digitprep {

namespace {

void decodeDevice(QIODevice &device, const QString &name, GrayPlane &plane)
{
    QImageReader reader(&device, "bmp");
    reader.setAllocationLimit(int(kMaxDecodedBytes >> 20));
    QImage image = reader.read();
    if (image.isNull())
        throw readError(name, reader.errorString());
    image = std::move(image).convertToFormat(QImage::Format_RGB888);
    plane.resize(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const uchar *in = image.constScanLine(y);
        std::uint8_t *out = plane.row(y);
        for (int x = 0; x < image.width(); ++x)
            out[x] = std::uint8_t((in[3 * x] + in[3 * x + 1] + in[3 * x + 2]) / 3);
    }
}

} // namespace

void decodeBitmapFile(const QString &path, GrayPlane &plane)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw readError(path, file.errorString());
    decodeDevice(file, path, plane);
}

void decodeBitmap(const QByteArray &bytes, const QString &name, GrayPlane &plane)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    decodeDevice(buffer, name, plane);
}

} // namespace digitprep
