#include "bmp/bmprle.h"

#include "bmp/bmpqtreader.h"
#include "base/error.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <utility>

namespace digitprep {

namespace {

// The codes, read from the device in blocks, so a file of any length is walked in little memory.
class CodeReader
{
public:
    CodeReader(QIODevice &device, std::int64_t size, const QString &name)
        : device_(device), left_(size), name_(name)
    {
    }

    // The next byte; false where the data ends.
    bool next(std::uint8_t &byte)
    {
        if (at_ == block_.size() && !refill())
            return false;
        byte = std::uint8_t(block_[at_++]);
        return true;
    }

    // Passes over up to n bytes and returns how many there were.
    std::int64_t skip(std::int64_t n)
    {
        std::int64_t skipped = 0;
        while (skipped < n && (at_ < block_.size() || refill())) {
            const std::int64_t step = std::min<std::int64_t>(n - skipped, block_.size() - at_);
            at_ += qsizetype(step);
            skipped += step;
        }
        return skipped;
    }

private:
    static constexpr std::int64_t kBlockBytes = 64 << 10;

    bool refill()
    {
        if (left_ == 0)
            return false;
        block_.resize(qsizetype(std::min(left_, kBlockBytes)));
        const qint64 got = device_.read(block_.data(), block_.size());
        if (got < 0)
            throw readError(name_, device_.errorString());
        block_.resize(qsizetype(got));
        left_ = got == 0 ? 0 : left_ - got;
        at_ = 0;
        return got > 0;
    }

    QIODevice &device_;
    std::int64_t left_;
    const QString &name_;
    QByteArray block_;
    qsizetype at_ = 0;
};

// Whether the codes hold every pixel of the bitmap: they reach the end-of-bitmap code, or their
// position reaches the end of the last row. Qt's reader stops quietly where the data ends and
// leaves the rest at colour 0, so this walk is the only sign that a file was cut off. It only
// counts pixels: runs past a row's end and deltas past the bitmap are followed as far as they
// go, and what they draw is left to Qt.
bool codesReachTheEnd(CodeReader &codes, const BmpLayout &layout)
{
    const bool fourBits = layout.encoding == BmpEncoding::Rle4;
    const auto bytesFor = [fourBits](std::int64_t pixels) {
        return fourBits ? (pixels + 1) / 2 : pixels;
    };
    const std::int64_t lastRow = layout.height - 1;
    std::int64_t x = 0; // pixels into the row
    std::int64_t y = 0; // rows from the bottom
    while (y < lastRow || (y == lastRow && x < layout.width)) {
        std::uint8_t count;
        std::uint8_t escape;
        if (!codes.next(count) || !codes.next(escape))
            return false;
        if (count != 0) { // a run of one value (of a pair of values in 4 bits)
            x += count;
            continue;
        }
        switch (escape) {
        case 0: // end of line
            x = 0;
            ++y;
            break;
        case 1: // end of bitmap
            return true;
        case 2: { // delta: right and up
            std::uint8_t right;
            std::uint8_t up;
            if (!codes.next(right) || !codes.next(up))
                return false;
            x += right;
            y += up;
            break;
        }
        default: { // pixels stored one by one, padded to a whole number of 16-bit words
            const int pixels = escape;
            const std::int64_t bytes = bytesFor(pixels) + (bytesFor(pixels) & 1);
            const std::int64_t present = codes.skip(bytes);
            if (present < bytes) {
                // A run that fills the last row needs only the bytes up to the row's end: the
                // padding and pixels beyond the bitmap add nothing to it.
                const std::int64_t toRowEnd = layout.width - x;
                return y == lastRow && pixels >= toRowEnd && present >= bytesFor(toRowEnd);
            }
            x += pixels;
        }
        }
    }
    return true;
}

// A bitmap file made of a head held in memory and the codes that follow it in the source
// device, so Qt reads the codes from the source as far as it needs them, without a copy.
class HeadThenCodes : public QIODevice
{
public:
    HeadThenCodes(QByteArray head, QIODevice &source, std::int64_t codesAt, std::int64_t codeBytes)
        : head_(std::move(head)), source_(source), codesAt_(codesAt), codeBytes_(codeBytes)
    {
    }

    qint64 size() const override { return head_.size() + codeBytes_; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        qint64 position = pos();
        qint64 done = 0;
        if (position < head_.size()) {
            done = std::min<qint64>(maxSize, head_.size() - position);
            std::memcpy(data, head_.constData() + position, std::size_t(done));
            position += done;
        }
        const qint64 wanted = std::min(maxSize - done, size() - position);
        if (wanted <= 0)
            return done;
        const qint64 at = codesAt_ + position - head_.size();
        const bool placed = source_.pos() == at || source_.seek(at);
        const qint64 got = placed ? source_.read(data + done, wanted) : -1;
        return got < 0 ? (done > 0 ? done : -1) : done + got;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray head_;
    QIODevice &source_;
    std::int64_t codesAt_;
    std::int64_t codeBytes_;
};

} // namespace

void decodeRunLengthBitmap(QIODevice &device, std::int64_t fileSize, const BmpLayout &layout,
                           const QString &name, GrayPlane &plane)
{
    const std::int64_t codesAt = layout.pixelOffset;
    const std::int64_t codeBytes = fileSize - codesAt;
    CodeReader codes(device, codeBytes, name);
    if (!codesReachTheEnd(codes, layout))
        throw readError(name,
                        QStringLiteral("the file ends inside its run-length coded pixel data"));
    HeadThenCodes bitmap(standardBmpHead(layout, codeBytes), device, codesAt, codeBytes);
    bitmap.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    decodeWithQtReader(bitmap, name, plane);
}

} // namespace digitprep
