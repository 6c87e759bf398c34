#pragma once

#include "bmp/bmpheader.h"
#include "bmp/grayplane.h"
#include "bmp/rowconsumer.h"
#include "bmp/workingmemory.h"

#include <QString>

#include <cstdint>

class QIODevice;

namespace digitprep {

// The pixel data is read in blocks of this size, several rows at a time.
constexpr std::int64_t kBmpReadBlockBytes = std::int64_t(2) << 20;

// Reads a bitmap's pixel data front to back from a device positioned at its start, one block at
// a time, and hands it out in consecutive pieces. Only one block is ever held.
class BmpBlockReader
{
public:
    // Reads at most length bytes, up to kBmpReadBlockBytes at a time, into block, which the caller
    // keeps from one bitmap to the next; name stands for the file in messages.
    BmpBlockReader(QIODevice &device, std::int64_t length, const QString &name, WorkingBuffer &block);

    // The next n bytes (n at most kBmpReadBlockBytes), valid until the next call. Throws Error
    // "cannot read NAME: REASON" when the device fails or ends first.
    const std::uint8_t *next(std::int64_t n)
    {
        if (end_ - begin_ < n)
            refill(n);
        const std::uint8_t *piece = buffer_ + begin_;
        begin_ += n;
        return piece;
    }

private:
    void refill(std::int64_t n);

    QIODevice &device_;
    std::int64_t remaining_;
    QString name_;
    std::int64_t capacity_;
    std::uint8_t *buffer_;
    std::int64_t begin_ = 0;
    std::int64_t end_ = 0;
};

// Decodes the uncompressed pixel data of layout from reader into plane, row by row, without
// building a colour image, and hands each row to rows as soon as it is finished. Throws Error
// when the data ends early.
void decodeUncompressedRows(const BmpLayout &layout, BmpBlockReader &reader, GrayPlane &plane,
                            RowConsumer &rows);

} // namespace digitprep
