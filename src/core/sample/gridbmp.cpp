/*
 * Renders a grid either as an in-memory image or as the bytes of a BMP file; both give a cell's
 * three channels the same value, 0 or 255, so RGB against BGR order makes no difference.
 */
#include "sample/gridbmp.h"

#include "decode/bmpheader.h"

#include <cstring>

namespace digitprep {

namespace {

constexpr int kRowBytes = kGridSize * 3; // 48: a multiple of 4, so rows need no padding

} // namespace

QImage gridImage(const Grid &grid)
{
    // The new image's pixels are uninitialised, so the loops must write every cell, paper
    // included.
    QImage image(kGridSize, kGridSize, QImage::Format_RGB888);
    image.setDotsPerMeterX(kBmpPixelsPerMetre);
    image.setDotsPerMeterY(kBmpPixelsPerMetre);
    for (int y = 0; y < kGridSize; ++y) {
        uchar *pixel = image.scanLine(y);
        for (int x = 0; x < kGridSize; ++x, pixel += 3)
            std::memset(pixel, grid.isInk(x, y) ? 0 : 255, 3);
    }
    return image;
}

QByteArray gridBmp(const Grid &grid)
{
    BmpLayout layout;
    layout.width = kGridSize;
    layout.height = kGridSize;
    layout.bitsPerPixel = 24;
    layout.encoding = BmpEncoding::Direct;
    constexpr int kPixelBytes = kRowBytes * kGridSize;
    QByteArray bytes = standardBmpHead(layout, kPixelBytes);
    // Must be read before the resize, while the size is still that of the header alone.
    const qsizetype pixelOffset = bytes.size();
    bytes.resize(pixelOffset + kPixelBytes);
    for (int y = 0; y < kGridSize; ++y) {
        // Grid row 0 goes last, 15 * 48 = 720 bytes into the pixels, and row 15 goes first, at 0.
        char *row = bytes.data() + pixelOffset + (kGridSize - 1 - y) * kRowBytes;
        for (int x = 0; x < kGridSize; ++x)
            std::memset(row + 3 * x, grid.isInk(x, y) ? 0 : 255, 3);
    }
    return bytes;
}

} // namespace digitprep
