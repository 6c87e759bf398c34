#include "decode/bmp/runlength.h"

#include "decode/bmp/blockreader.h"
#include "decode/rowconverter.h"
#include "decode/decodeerror.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace digitprep {

namespace {

// One code per pixel, one per row and the end-of-bitmap code are the most an encoder needs,
// since every other code draws or passes at least one pixel. Both passes stop at twice that and
// a thousand codes more, so odd but harmless codes in a small bitmap (runs past a row's end,
// moves of nothing) still decode, and codes that get nowhere cost no more than the pixels they
// could reach, however long the file.
std::int64_t codeLimit(const BmpLayout &layout)
{
    return 2 * ((std::int64_t(layout.width) + 1) * layout.height + 1) + 1024;
}

DecodeError cutOff()
{
    return DecodeError(QStringLiteral("the file ends inside its run-length coded pixel data"));
}

DecodeError tooManyCodes(const BmpLayout &layout)
{
    return DecodeError(QStringLiteral("more run-length codes than its %1 x %2 pixels can use")
                           .arg(layout.width)
                           .arg(layout.height));
}

// Passes over up to n bytes and returns how many there were.
std::int64_t skipUpTo(BmpBlockReader &codes, std::int64_t n)
{
    const std::int64_t present = codes.load(n);
    codes.skip(present);
    return present;
}

// Whether the codes hold every pixel of the bitmap: they reach the end-of-bitmap code, or their
// position reaches the end of the last row. Only a walk of the positions tells a cut-off file
// from one that leaves pixels at colour 0 on purpose. Runs past a row's end and deltas past the
// bitmap are followed as far as they go; what they draw is up to paintCodes.
bool codesReachTheEnd(BmpBlockReader &codes, const BmpLayout &layout)
{
    const bool fourBits = layout.encoding == BmpEncoding::Rle4;
    const auto bytesFor = [fourBits](std::int64_t pixels) { return fourBits ? (pixels + 1) / 2 : pixels; };
    const std::int64_t lastRow = layout.height - 1;
    std::int64_t codesLeft = codeLimit(layout);
    std::int64_t x = 0; // pixels into the row
    std::int64_t y = 0; // rows from the bottom
    while (y < lastRow || (y == lastRow && x < layout.width)) {
        if (codes.load(2) < 2)
            return false;
        if (codesLeft-- == 0)
            throw tooManyCodes(layout);
        const std::uint8_t count = codes.data()[0];
        const std::uint8_t escape = codes.data()[1];
        codes.skip(2);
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
        case 2: // delta: right and up
            if (codes.load(2) < 2)
                return false;
            x += codes.data()[0];
            y += codes.data()[1];
            codes.skip(2);
            break;
        default: { // pixels stored one by one, padded to a whole number of 16-bit words
            const int pixels = escape;
            const std::int64_t bytes = bytesFor(pixels) + (bytesFor(pixels) & 1);
            const std::int64_t present = skipUpTo(codes, bytes);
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

// Paints pixels as they would land in an image whose rows are padded to 4 bytes and stored top
// row first: the codes start at the bottom row and go up, a run that goes past a row's end goes
// on through the padding into the row below, and only the end of the bottom row stops it, as in
// Qt's reader, whose output the tests compare with. Rows stored top-down, which Qt does not
// read, are painted as the same codes would paint the picture upside down, and then flipped.
// What no code reaches keeps colour 0.
class RunLengthCanvas
{
public:
    RunLengthCanvas(const BmpLayout &layout, DecodeTarget &target)
        : target_(target),
          averages_(indexAverages(layout.palette.data(), layout.palette.size())),
          width_(layout.width),
          height_(layout.height),
          stride_((std::int64_t(layout.width) + 3) / 4 * 4),
          end_((height_ - 1) * stride_ + width_)
    {
        // The plane's rows are contiguous, each exactly width bytes.
        std::memset(target_.row(0), averages_[0], std::size_t(layout.width) * std::size_t(layout.height));
        moveTo(0, 0);
    }

    // The pen moves to pixel x of row y, counted from the bottom.
    void moveTo(std::int64_t x, std::int64_t y) { at_ = (height_ - 1 - y) * stride_ + x; }

    // How many of count pixels fit before the end of the bottom row.
    std::int64_t room(std::int64_t count) const { return std::min(count, end_ - at_); }

    // Paints count indices (count at most room(count)) and moves the pen past them.
    void paint(const std::uint8_t *indices, std::int64_t count)
    {
        while (count > 0) {
            const std::int64_t y = at_ / stride_;
            const std::int64_t x = at_ % stride_;
            const std::int64_t span = std::min(count, stride_ - x);
            const std::int64_t visible = std::max<std::int64_t>(0, std::min(span, width_ - x));
            if (visible > 0)
                mapIndices(indices, target_.row(int(y)) + x, int(visible), averages_);
            indices += span;
            count -= span;
            at_ += span;
        }
    }

private:
    DecodeTarget &target_;
    const IndexAverages averages_;
    const std::int64_t width_;
    const std::int64_t height_;
    const std::int64_t stride_;
    const std::int64_t end_;
    std::int64_t at_ = 0;
};

// Draws the codes where Qt's reader draws them: a run or an absolute run is cut at the end of the
// bottom row, and the bytes after a cut absolute run are read as codes; a delta past a row's end
// or past the top stops at the last pixel of that row or in the top row; the codes end at the
// end-of-bitmap code, at the end of line of the top row, or where the data ends. codesReachTheEnd
// has made sure that every row is there, so data that ends inside a code can only follow the
// bitmap's last pixel or cut the last row's absolute run after the row's end. A code cut short
// there ends the drawing, except that an absolute run draws what it has: missing 4-bit pixels
// repeat the last byte read (a missing last odd one reads 0), and missing 8-bit ones are refused.
void paintCodes(BmpBlockReader &codes, const BmpLayout &layout, RunLengthCanvas &canvas)
{
    const bool fourBits = layout.encoding == BmpEncoding::Rle4;
    const std::int64_t width = layout.width;
    const std::int64_t height = layout.height;
    std::int64_t codesLeft = codeLimit(layout);
    std::uint8_t indices[255];
    std::int64_t x = 0;
    std::int64_t y = 0;
    while (y < height) {
        std::uint8_t count;
        if (!codes.nextByte(count))
            return;
        if (codesLeft-- == 0)
            throw tooManyCodes(layout);
        if (count != 0) { // a run
            const std::int64_t pixels = canvas.room(count);
            std::uint8_t value = std::uint8_t(pixels);
            if (!codes.nextByte(value) && !fourBits)
                return;
            if (fourBits)
                for (std::int64_t i = 0; i < pixels; ++i)
                    indices[i] = i % 2 == 0 ? value >> 4 : value & 0x0F;
            else
                std::memset(indices, value, std::size_t(pixels));
            canvas.paint(indices, pixels);
            x += pixels;
            continue;
        }
        std::uint8_t escape;
        if (!codes.nextByte(escape) || escape == 1)
            return;
        switch (escape) {
        case 0:
            x = 0;
            ++y;
            canvas.moveTo(0, y);
            break;
        case 2: {
            std::uint8_t right;
            std::uint8_t up;
            if (!codes.nextByte(right) || !codes.nextByte(up))
                return;
            x = std::min(x + right, width - 1);
            y = std::min(y + up, height - 1);
            canvas.moveTo(x, y);
            break;
        }
        default: {
            const std::int64_t pixels = canvas.room(escape);
            if (fourBits) {
                std::uint8_t pair = std::uint8_t(pixels);
                for (std::int64_t i = 0; i < pixels; ++i) {
                    if (i % 2 == 0) {
                        if (!codes.nextByte(pair) && i + 1 == pixels)
                            pair = 0;
                        indices[i] = pair >> 4;
                    } else {
                        indices[i] = pair & 0x0F;
                    }
                }
                if ((pixels + 1) / 2 % 2 == 1)
                    skipUpTo(codes, 1);
            } else {
                if (codes.load(pixels) < pixels)
                    throw cutOff();
                std::memcpy(indices, codes.data(), std::size_t(pixels));
                codes.skip(pixels);
                if (pixels % 2 == 1)
                    skipUpTo(codes, 1);
            }
            canvas.paint(indices, pixels);
            x += pixels;
        }
        }
    }
}

} // namespace

void decodeRunLengthBitmap(QIODevice &device, std::int64_t fileSize, const BmpLayout &layout,
                           WorkingBuffer &block, DecodeTarget &target)
{
    const std::int64_t codeBytes = fileSize - layout.pixelOffset;
    {
        BmpBlockReader codes(device, codeBytes, block);
        if (!codesReachTheEnd(codes, layout))
            throw cutOff();
    }
    if (!device.seek(layout.pixelOffset))
        throw DecodeError(device.errorString());
    BmpBlockReader codes(device, codeBytes, block);
    target.begin();
    RunLengthCanvas canvas(layout, target);
    paintCodes(codes, layout, canvas);
    if (layout.topDown)
        for (int y = 0; y < layout.height / 2; ++y)
            std::swap_ranges(target.row(y), target.row(y) + layout.width, target.row(layout.height - 1 - y));
    target.allRowsDone();
}

} // namespace digitprep
