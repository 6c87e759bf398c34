#include "output/gridfile.h"

#include "output/filereplace.h"

#include <QtEndian>

#include <cstring>

namespace digitprep {

namespace {

constexpr int kFileHeaderBytes = 14;
// The Windows 3.x info header every reader knows, and no colour table at 24 bits.
constexpr int kInfoHeaderBytes = 40;
constexpr int kPixelOffset = kFileHeaderBytes + kInfoHeaderBytes;
constexpr int kBytesPerPixel = 3;
constexpr qint32 kPixelsPerMetre = 2835; // 72 dots per inch

// A BMP row holds whole 4-byte words.
constexpr int paddedRowBytes(int width)
{
    return (width * kBytesPerPixel + 3) / 4 * 4;
}

// The file and info headers of an uncompressed 24-bit picture of side x side pixels, stored
// bottom-up, whose pixel data of pixelBytes bytes follows right after them.
void writeHead(char *out, int side, int pixelBytes)
{
    out[0] = 'B';
    out[1] = 'M';
    qToLittleEndian(quint32(kPixelOffset + pixelBytes), out + 2);
    qToLittleEndian(quint32(kPixelOffset), out + 10);
    char *info = out + kFileHeaderBytes;
    qToLittleEndian(quint32(kInfoHeaderBytes), info);
    qToLittleEndian(qint32(side), info + 4);
    qToLittleEndian(qint32(side), info + 8); // positive: the bottom row first
    qToLittleEndian(quint16(1), info + 12);  // colour planes
    qToLittleEndian(quint16(8 * kBytesPerPixel), info + 14);
    qToLittleEndian(quint32(pixelBytes), info + 20); // compression 0 at info + 16: none
    qToLittleEndian(kPixelsPerMetre, info + 24);
    qToLittleEndian(kPixelsPerMetre, info + 28);
    // The colour counts at info + 32 and + 36 stay 0: a direct-colour picture has no table.
}

// The picture file of side x side pixels, pixel (x, y) of grey(x, y), 0 black to 255 white.
template<typename Grey>
QByteArray pictureFileBytes(int side, Grey grey)
{
    const int rowBytes = paddedRowBytes(side);
    const int pixelBytes = rowBytes * side;
    QByteArray bytes(kPixelOffset + pixelBytes, '\0');
    writeHead(bytes.data(), side, pixelBytes);
    for (int y = 0; y < side; ++y) {
        char *row = bytes.data() + kPixelOffset + (side - 1 - y) * rowBytes;
        for (int x = 0; x < side; ++x)
            std::memset(row + kBytesPerPixel * x, grey(x, y), kBytesPerPixel);
    }
    return bytes;
}

} // namespace

QByteArray gridFileBytes(const Grid &grid)
{
    return pictureFileBytes(kGridSize, [&](int x, int y) { return grid.isInk(x, y) ? 0 : 255; });
}

QByteArray gridFileBytes(const CellGrid &cells)
{
    return pictureFileBytes(cells.size(), [&](int x, int y) { return int(cells.pictureGrey(x, y)); });
}

void saveGridImage(const DigitSample &sample, const QString &path, WrittenFiles &written)
{
    replaceNameUnlessSame(path,
                          sample.cells.isEmpty() ? gridFileBytes(sample.grid) : gridFileBytes(sample.cells),
                          written);
}

} // namespace digitprep
