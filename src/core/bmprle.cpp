#include "bmprle.h"

#include "bmpqtreader.h"
#include "error.h"

#include <QBuffer>

namespace digitprep {

namespace {

// Whether the codes hold every pixel of the bitmap: they reach the end-of-bitmap code, or their
// position reaches the end of the last row. Qt's reader stops quietly where the data ends and
// leaves the rest at colour 0, so this walk is the only sign that a file was cut off. It only
// counts pixels: runs past a row's end and deltas past the bitmap are followed as far as they
// go, and what they draw is left to Qt.
bool codesReachTheEnd(const std::uint8_t *codes, std::int64_t size, const BmpLayout &layout)
{
    const bool fourBits = layout.encoding == BmpEncoding::Rle4;
    const auto bytesFor = [fourBits](std::int64_t pixels) {
        return fourBits ? (pixels + 1) / 2 : pixels;
    };
    const std::int64_t lastRow = layout.height - 1;
    std::int64_t x = 0; // pixels into the row
    std::int64_t y = 0; // rows from the bottom
    std::int64_t at = 0;
    while (y < lastRow || (y == lastRow && x < layout.width)) {
        if (size - at < 2)
            return false;
        const std::uint8_t count = codes[at];
        const std::uint8_t escape = codes[at + 1];
        at += 2;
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
            if (size - at < 2)
                return false;
            x += codes[at];
            y += codes[at + 1];
            at += 2;
            break;
        default: { // pixels stored one by one, padded to a whole number of 16-bit words
            const int pixels = escape;
            const std::int64_t bytes = bytesFor(pixels) + (bytesFor(pixels) & 1);
            if (size - at < bytes) {
                // A run that fills the last row needs only the bytes up to the row's end: the
                // padding and pixels beyond the bitmap add nothing to it.
                const std::int64_t toRowEnd = layout.width - x;
                return y == lastRow && pixels >= toRowEnd && size - at >= bytesFor(toRowEnd);
            }
            x += pixels;
            at += bytes;
        }
        }
    }
    return true;
}

} // namespace

void decodeRunLengthBitmap(QIODevice &device, std::int64_t fileSize, const BmpLayout &layout,
                           const QString &name, GrayPlane &plane)
{
    const std::int64_t codeBytes = fileSize - layout.pixelOffset;
    QByteArray bitmap = standardBmpHead(layout, codeBytes);
    const qsizetype codesAt = bitmap.size();
    bitmap.resize(codesAt + codeBytes);
    const qint64 read = device.read(bitmap.data() + codesAt, codeBytes);
    if (read < 0)
        throw readError(name, device.errorString());
    const auto *codes = reinterpret_cast<const std::uint8_t *>(bitmap.constData()) + codesAt;
    if (!codesReachTheEnd(codes, read, layout))
        throw readError(name,
                        QStringLiteral("the file ends inside its run-length coded pixel data"));
    bitmap.truncate(codesAt + read);
    QBuffer buffer(&bitmap);
    buffer.open(QIODevice::ReadOnly);
    decodeWithQtReader(buffer, name, plane);
}

} // namespace digitprep
