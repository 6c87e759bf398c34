/*
 * Turns a grid into black and white pixels, either as a QImage or as the bytes of an uncompressed
 * BMP built field by field for saving. Both take ink from isInk() and share one resolution, so a
 * change to one picture belongs in the other too.
 */
#include "gridimage.h"

#include "filereplace.h"

#include <QtEndian>

#include <cstring>

namespace digitprep {

namespace {

constexpr int kRowBytes = kGridSize * 3; // 48: a multiple of 4, so rows need no padding
constexpr int kHeaderBytes = 14 + 40;
constexpr int kPixelsPerMetre = 2835;    // 72 dots per inch

void put16(char *at, quint16 value)
{
    qToLittleEndian(value, at);
}

// Takes any address: fields such as the one at offset 2 are not aligned to 4 bytes.
void put32(char *at, quint32 value)
{
    qToLittleEndian(value, at);
}

} // namespace

QImage gridImage(const Grid &grid)
{
    QImage image(kGridSize, kGridSize, QImage::Format_RGB888);
    image.setDotsPerMeterX(kPixelsPerMetre);
    image.setDotsPerMeterY(kPixelsPerMetre);
    for (int y = 0; y < kGridSize; ++y) {
        uchar *pixel = image.scanLine(y);
        for (int x = 0; x < kGridSize; ++x, pixel += 3)
            std::memset(pixel, grid.isInk(x, y) ? 0 : 255, 3);
    }
    return image;
}

QByteArray gridBmp(const Grid &grid)
{
    constexpr int kPixelBytes = kRowBytes * kGridSize;
    // 54 header bytes and 16 rows of 48 make 822; the zero fill supplies every header field not
    // set below.
    QByteArray bytes(kHeaderBytes + kPixelBytes, '\0');
    char *out = bytes.data();
    out[0] = 'B';
    out[1] = 'M';
    put32(out + 2, quint32(bytes.size()));
    put32(out + 10, kHeaderBytes);   // pixel data offset
    put32(out + 14, 40);             // BITMAPINFOHEADER
    put32(out + 18, kGridSize);      // width
    put32(out + 22, kGridSize);      // height, positive: bottom row first
    put16(out + 26, 1);              // planes
    put16(out + 28, 24);             // bits a pixel
    put32(out + 34, kPixelBytes);    // image size; compression (30) stays 0, uncompressed
    put32(out + 38, kPixelsPerMetre);
    put32(out + 42, kPixelsPerMetre);
    for (int y = 0; y < kGridSize; ++y) {
        // Flips the rows: y = 0 starts at 54 + 15 * 48 = 774, y = 15 at 54.
        char *row = out + kHeaderBytes + (kGridSize - 1 - y) * kRowBytes;
        // Equal channels make BMP's blue-green-red order irrelevant here.
        for (int x = 0; x < kGridSize; ++x)
            std::memset(row + 3 * x, grid.isInk(x, y) ? 0 : 255, 3);
    }
    return bytes;
}

void saveGridImage(const Grid &grid, const QString &path)
{
    replaceFileUnlessSame(path, gridBmp(grid));
}

} // namespace digitprep
