#include "bmp/bmprows.h"

#include "bmp/bmppixels.h"
#include "base/error.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace digitprep {

BmpBlockReader::BmpBlockReader(QIODevice &device, std::int64_t length, const QString &name,
                               WorkingBuffer &block)
    : device_(device),
      remaining_(length),
      name_(name),
      capacity_(std::min(length, kBmpReadBlockBytes)),
      buffer_(block.reserve(std::size_t(capacity_)))
{
}

void BmpBlockReader::refill(std::int64_t n)
{
    // What is left of the block is at most one piece; it moves to the front and the rest of the
    // block is filled with one read.
    const std::int64_t kept = end_ - begin_;
    std::memmove(buffer_, buffer_ + begin_, std::size_t(kept));
    begin_ = 0;
    end_ = kept;
    while (end_ < n) {
        const std::int64_t wanted = std::min(capacity_ - end_, remaining_);
        const qint64 got = wanted > 0
            ? device_.read(reinterpret_cast<char *>(buffer_ + end_), wanted)
            : 0;
        if (got < 0)
            throw readError(name_, device_.errorString());
        if (got == 0)
            throw readError(name_, QStringLiteral("the file ends inside its pixel data"));
        end_ += got;
        remaining_ -= got;
    }
}

void decodeUncompressedRows(const BmpLayout &layout, BmpBlockReader &reader, GrayPlane &plane,
                            RowConsumer &rows)
{
    const BmpPixelConverter converter(layout);
    const int bits = layout.bitsPerPixel;
    // A row wider than a block is converted in pieces that start on whole bytes.
    const std::int64_t piecePixels = kBmpReadBlockBytes * 8 / bits / 8 * 8;
    const std::int64_t padding = layout.stride - layout.rowBytes;

    plane.resize(layout.width, layout.height);
    for (int stored = 0; stored < layout.height; ++stored) {
        const int y = layout.topDown ? stored : layout.height - 1 - stored;
        std::uint8_t *row = plane.row(y);
        for (std::int64_t x = 0; x < layout.width; x += piecePixels) {
            const int count = int(std::min<std::int64_t>(piecePixels, layout.width - x));
            converter.convert(reader.next((std::int64_t(count) * bits + 7) / 8), row + x, count);
        }
        rows.takeRow(y, row);
        if (padding > 0 && stored + 1 < layout.height)
            reader.next(padding);
    }
}

} // namespace digitprep
