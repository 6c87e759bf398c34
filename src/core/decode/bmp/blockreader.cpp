#include "decode/bmp/blockreader.h"

#include "decode/decodeerror.h"

#include <QIODevice>

#include <cstring>

namespace digitprep {

BmpBlockReader::BmpBlockReader(QIODevice &device, std::int64_t length, WorkingBuffer &block)
    : device_(device),
      remaining_(length),
      capacity_(std::min(length, kBmpReadBlockBytes)),
      buffer_(block.reserve(std::size_t(capacity_)))
{
}

const std::uint8_t *BmpBlockReader::next(std::int64_t n)
{
    if (load(n) < n)
        throw DecodeError(QStringLiteral("the file ends inside its pixel data"));
    const std::uint8_t *piece = data();
    skip(n);
    return piece;
}

void BmpBlockReader::refill(std::int64_t n)
{
    // What is left of the block is less than one piece; it moves to the front and the rest of the
    // block is filled with as few reads as the device allows.
    const std::int64_t kept = end_ - begin_;
    std::memmove(buffer_, buffer_ + begin_, std::size_t(kept));
    begin_ = 0;
    end_ = kept;
    while (end_ < n && remaining_ > 0) {
        const qint64 got =
            device_.read(reinterpret_cast<char *>(buffer_ + end_), std::min(capacity_ - end_, remaining_));
        if (got < 0)
            throw DecodeError(device_.errorString());
        if (got == 0)
            return;
        end_ += got;
        remaining_ -= got;
    }
}

} // namespace digitprep
