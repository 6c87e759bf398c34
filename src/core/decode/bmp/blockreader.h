#pragma once

#include "decode/workingmemory.h"

#include <QString>

#include <algorithm>
#include <cstdint>

class QIODevice;

namespace digitprep {

// The pixel data is read in blocks of this size, several rows or many codes at a time.
constexpr std::int64_t kBmpReadBlockBytes = std::int64_t(2) << 20;

// Reads a bitmap's pixel data, rows or run-length codes, front to back from a device positioned
// at its start, one block at a time. Only one block is ever held, so data of any length is read
// in little memory.
class BmpBlockReader
{
public:
    // Reads at most length bytes, up to kBmpReadBlockBytes at a time, into block, which the caller
    // keeps from one bitmap to the next.
    BmpBlockReader(QIODevice &device, std::int64_t length, WorkingBuffer &block);

    // Makes the next n bytes (n at most kBmpReadBlockBytes) readable at data() and returns how
    // many there are: fewer than n only where the data ends. Throws DecodeError when the
    // device fails.
    std::int64_t load(std::int64_t n)
    {
        if (end_ - begin_ < n)
            refill(n);
        return std::min(n, end_ - begin_);
    }

    // The bytes load() made readable; skip() passes over n of them.
    const std::uint8_t *data() const { return buffer_ + begin_; }
    void skip(std::int64_t n) { begin_ += n; }

    // The next byte; false where the data ends.
    bool nextByte(std::uint8_t &byte)
    {
        if (load(1) == 0)
            return false;
        byte = buffer_[begin_++];
        return true;
    }

    // The next n bytes (n at most kBmpReadBlockBytes), valid until the next call. Throws DecodeError when
    // the device fails or the data ends first.
    const std::uint8_t *next(std::int64_t n);

private:
    void refill(std::int64_t n);

    QIODevice &device_;
    std::int64_t remaining_;
    std::int64_t capacity_;
    std::uint8_t *buffer_;
    std::int64_t begin_ = 0;
    std::int64_t end_ = 0;
};

} // namespace digitprep
