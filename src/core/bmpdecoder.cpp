#include "bmpdecoder.h"

#include "bmpheader.h"
#include "bmprle.h"
#include "bmprows.h"
#include "error.h"

#include <QBuffer>
#include <QFile>

#include <algorithm>
#include <new>

namespace digitprep {

namespace {

// The headers are checked once; uncompressed rows are then read straight into the plane, and
// only run-length encoded data goes through Qt's reader.
Bounds decodeDevice(QIODevice &device, std::int64_t size, const QString &name, GrayPlane &plane,
                    WorkingBuffer &block)
{
    std::uint8_t head[kBmpHeadBytes];
    const qint64 headSize =
        device.read(reinterpret_cast<char *>(head), std::min(size, kBmpHeadBytes));
    if (headSize < 0)
        throw readError(name, device.errorString());
    const BmpLayout layout = parseBmpHeader(head, headSize, size, name);

    if (!device.seek(layout.pixelOffset))
        throw readError(name, device.errorString());
    try {
        if (layout.isCompressed()) {
            decodeRunLengthBitmap(device, size, layout, name, plane);
            return FindBounds(plane);
        }
        BmpBlockReader reader(device, layout.uncompressedBytes(), name, block);
        return decodeUncompressedRows(layout, reader, plane);
    } catch (const std::bad_alloc &) {
        // A bitmap within the size limit can still need more memory than the process may use.
        throw readError(name, QStringLiteral("not enough memory for its %1 x %2 pixels")
                                  .arg(layout.width)
                                  .arg(layout.height));
    }
}

} // namespace

Bounds BitmapFileDecoder::decode(const QString &path, GrayPlane &plane)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw readError(path, file.errorString());
    return decodeDevice(file, file.size(), path, plane, block_);
}

Bounds decodeBitmap(const QByteArray &bytes, const QString &name, GrayPlane &plane)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    WorkingBuffer block;
    return decodeDevice(buffer, bytes.size(), name, plane, block);
}

} // namespace digitprep
