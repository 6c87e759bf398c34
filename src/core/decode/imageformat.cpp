#include "decode/imageformat.h"

#include "decode/bitmapdecoder.h"
#include "decode/bmppixels.h"
#include "decode/bmpqtreader.h"
#include "base/error.h"

#include <QIODevice>
#include <QImage>
#include <QImageReader>

#include <cstring>
#include <new>

namespace digitprep {

namespace {

// What the first bytes of a file say it holds; the name never counts.
enum class ImageFormat { Bmp, Png, Jpeg, Tiff, Unknown };

// The longest signature looked for, PNG's.
constexpr int kSignatureBytes = 8;

bool startsWith(const QByteArray &head, const char *signature, int length)
{
    return head.size() >= length && std::memcmp(head.constData(), signature, length) == 0;
}

const char *qtFormatName(ImageFormat format)
{
    switch (format) {
    case ImageFormat::Png:
        return "png";
    case ImageFormat::Jpeg:
        return "jpeg";
    default:
        return "tiff";
    }
}

// Qt's reason, where it has one: for much broken data it says only "Unknown error".
QString withReason(const QString &what, const QImageReader &reader)
{
    if (reader.error() == QImageReader::UnknownError)
        return what;
    return QStringLiteral("%1 (%2)").arg(what, reader.errorString());
}

std::uint8_t wideChannel(quint16 value)
{
    return expandChannel(value, 16);
}

// Grey and 16-bit images are read here, so that a 16-bit channel is scaled by the same rule as
// any other width; the rest is converted as the BMP reader's Qt path converts.
void planeFromDecoded(const QImage &image, GrayPlane &plane)
{
    const int width = image.width();
    const int height = image.height();
    switch (image.format()) {
    case QImage::Format_Grayscale8:
        plane.resize(width, height);
        for (int y = 0; y < height; ++y)
            std::memcpy(plane.row(y), image.constScanLine(y), std::size_t(width));
        return;
    case QImage::Format_Grayscale16:
        plane.resize(width, height);
        for (int y = 0; y < height; ++y) {
            const quint16 *in = reinterpret_cast<const quint16 *>(image.constScanLine(y));
            std::uint8_t *out = plane.row(y);
            for (int x = 0; x < width; ++x)
                out[x] = wideChannel(in[x]);
        }
        return;
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied: {
        const QImage colours = image.format() == QImage::Format_RGBA64_Premultiplied
            ? image.convertToFormat(QImage::Format_RGBA64)
            : image;
        plane.resize(width, height);
        for (int y = 0; y < height; ++y) {
            const QRgba64 *in = reinterpret_cast<const QRgba64 *>(colours.constScanLine(y));
            std::uint8_t *out = plane.row(y);
            for (int x = 0; x < width; ++x)
                out[x] = channelAverage(std::uint16_t(wideChannel(in[x].red()))
                                        + wideChannel(in[x].green()) + wideChannel(in[x].blue()));
        }
        return;
    }
    default:
        planeFromImage(image, plane);
    }
}

ImageFormat formatFromContent(const QByteArray &head)
{
    if (startsWith(head, "BM", 2))
        return ImageFormat::Bmp;
    if (startsWith(head, "\x89PNG\r\n\x1A\n", 8))
        return ImageFormat::Png;
    if (startsWith(head, "\xFF\xD8\xFF", 3))
        return ImageFormat::Jpeg;
    if (startsWith(head, "II*\0", 4) || startsWith(head, "MM\0*", 4))
        return ImageFormat::Tiff;
    return ImageFormat::Unknown;
}

} // namespace

bool decodeOtherImageFormat(QIODevice &device, std::int64_t size, const QString &name,
                            GrayPlane &plane)
{
    const ImageFormat format = formatFromContent(device.peek(kSignatureBytes));
    if (format == ImageFormat::Bmp)
        return false;
    if (format == ImageFormat::Unknown)
        throw readError(name, size == 0 ? QStringLiteral("not a BMP, PNG, JPEG or TIFF file "
                                                         "(the file is empty)")
                                        : QStringLiteral("not a BMP, PNG, JPEG or TIFF file"));

    QImageReader reader(&device, qtFormatName(format));
    reader.setDecideFormatFromContent(false);
    const QSize imageSize = reader.size();
    const QString formatName = QString::fromLatin1(qtFormatName(format)).toUpper();
    if (!imageSize.isValid())
        throw readError(name, withReason(QStringLiteral("its %1 header cannot be read")
                                             .arg(formatName),
                                         reader));
    checkDecodedSize(imageSize.width(), imageSize.height(), name);
    raiseQtAllocationLimit();
    try {
        QImage image;
        if (!reader.read(&image))
            throw readError(name, withReason(QStringLiteral("its %1 data cannot be decoded")
                                                 .arg(formatName),
                                             reader));
        planeFromDecoded(image, plane);
    } catch (const std::bad_alloc &) {
        throw notEnoughMemory(name, imageSize.width(), imageSize.height());
    }
    return true;
}

} // namespace digitprep
