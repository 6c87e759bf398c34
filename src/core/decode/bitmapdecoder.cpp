#include "decode/bitmapdecoder.h"

#include "decode/bmpheader.h"
#include "decode/bmprle.h"
#include "decode/bmprows.h"
#include "decode/imageformat.h"
#include "base/error.h"
#include "base/inputfile.h"

#include <QBuffer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <new>

#include <unistd.h>

namespace digitprep {

namespace {

// Hands every row of a decoded plane to rows, top to bottom.
void handRows(const GrayPlane &plane, RowConsumer &rows)
{
    for (int y = 0; y < plane.height(); ++y)
        rows.takeRow(y, plane.row(y));
}

// A consumer that takes nothing, for callers that only want the plane.
class NoRows final : public RowConsumer
{
public:
    void beginImage(int, int) override {}
    void takeRow(int, const std::uint8_t *) override {}
};

// The headers are checked once; the pixel data, uncompressed rows or run-length codes, is then
// decoded straight into the plane.
void decodeDevice(QIODevice &device, std::int64_t size, const QString &name, GrayPlane &plane,
                  WorkingBuffer &block, RowConsumer *consumer)
{
    NoRows noRows;
    RowConsumer &rows = consumer ? *consumer : noRows;
    if (decodeOtherImageFormat(device, size, name, plane)) {
        rows.beginImage(plane.width(), plane.height());
        handRows(plane, rows);
        return;
    }
    std::uint8_t head[kBmpHeadBytes];
    const qint64 headSize =
        device.read(reinterpret_cast<char *>(head), std::min(size, kBmpHeadBytes));
    if (headSize < 0)
        throw readError(name, device.errorString());
    const BmpLayout layout = parseBmpHeader(head, headSize, size, name);

    if (!device.seek(layout.pixelOffset))
        throw readError(name, device.errorString());
    rows.beginImage(layout.width, layout.height);
    try {
        if (layout.isCompressed()) {
            decodeRunLengthBitmap(device, size, layout, name, block, plane);
            handRows(plane, rows);
            return;
        }
        BmpBlockReader reader(device, layout.uncompressedBytes(), name, block);
        decodeUncompressedRows(layout, reader, plane, rows);
    } catch (const std::bad_alloc &) {
        // A bitmap within the size limit can still need more memory than the process may use.
        throw notEnoughMemory(name, layout.width, layout.height);
    }
}

} // namespace

void checkDecodedSize(std::int64_t width, std::int64_t height, const QString &name)
{
    if (width * height > kMaxDecodedBytes / 4)
        throw readError(name,
                        QStringLiteral("%1 x %2 pixels exceeds the 1 GiB limit").arg(width).arg(height));
}

Error notEnoughMemory(const QString &name, std::int64_t width, std::int64_t height)
{
    return readError(name,
                     QStringLiteral("not enough memory for its %1 x %2 pixels").arg(width).arg(height));
}

void BitmapFileDecoder::decode(const QString &path, GrayPlane &plane, RowConsumer *rows)
{
    decodeOpenFile(openExistingInputFile(path), path, plane, rows);
}

void BitmapFileDecoder::decodeOpenFile(int fd, const QString &path, GrayPlane &plane,
                                       RowConsumer *rows)
{
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw readError(path, systemReason(EBADF));
    }
    decodeDevice(file, file.size(), path, plane, block_, rows);
}

void decodeBitmap(const QByteArray &bytes, const QString &name, GrayPlane &plane, RowConsumer *rows)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    WorkingBuffer block;
    decodeDevice(buffer, bytes.size(), name, plane, block, rows);
}

} // namespace digitprep
