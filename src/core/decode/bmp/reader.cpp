#include "decode/bmp/reader.h"

#include "decode/bmp/blockreader.h"
#include "decode/bmp/header.h"
#include "decode/bmp/runlength.h"
#include "decode/bmp/rows.h"
#include "decode/decodeerror.h"

#include <QIODevice>

#include <algorithm>

namespace digitprep {

void decodeBmp(QIODevice &device, std::int64_t size, WorkingBuffer &block, DecodeTarget &target)
{
    // The headers are read whole before they are looked at: a device may hand them over in
    // pieces, and a file that is shorter now than when its size was taken must not leave part
    // of the buffer unread.
    std::uint8_t head[kBmpHeadBytes];
    const std::int64_t wanted = std::min(size, kBmpHeadBytes);
    std::int64_t headSize = 0;
    while (headSize < wanted) {
        const qint64 got = device.read(reinterpret_cast<char *>(head) + headSize, wanted - headSize);
        if (got < 0)
            throw DecodeError(device.errorString());
        if (got == 0)
            throw DecodeError(
                QStringLiteral("the file ends after %1 of its %2 bytes").arg(headSize).arg(size));
        headSize += got;
    }
    const BmpLayout layout = parseBmpHeader(head, headSize, size);
    // The pixel data is read through one block, the one the caller keeps.
    const std::int64_t dataBytes = layout.isCompressed() ? size - layout.pixelOffset
                                                         : layout.uncompressedBytes();
    target.addBufferBytes(std::min(dataBytes, kBmpReadBlockBytes));
    target.declare(layout.width, layout.height);

    if (!device.seek(layout.pixelOffset))
        throw DecodeError(device.errorString());
    if (layout.isCompressed()) {
        decodeRunLengthBitmap(device, size, layout, block, target);
        return;
    }
    target.begin();
    BmpBlockReader reader(device, layout.uncompressedBytes(), block);
    decodeUncompressedRows(layout, reader, target);
}

} // namespace digitprep
