#include "bounds.h"

#include <cstring>

namespace digitprep {

namespace {

constexpr std::uint8_t kWhite = 255;

// Index of the first byte below 255 in [begin, end), or -1. Whole 8-byte words are compared
// against all-white first, so a blank stretch costs one comparison per eight pixels.
int firstInk(const std::uint8_t *row, int width)
{
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        std::uint64_t word;
        std::memcpy(&word, row + x, sizeof word);
        if (word != ~std::uint64_t(0))
            break;
    }
    for (; x < width; ++x)
        if (row[x] != kWhite)
            return x;
    return -1;
}

// Index of the last byte below 255, or -1; the mirror image of firstInk.
int lastInk(const std::uint8_t *row, int width)
{
    int end = width;
    for (; end >= 8; end -= 8) {
        std::uint64_t word;
        std::memcpy(&word, row + end - 8, sizeof word);
        if (word != ~std::uint64_t(0))
            break;
    }
    for (int x = end - 1; x >= 0; --x)
        if (row[x] != kWhite)
            return x;
    return -1;
}

} // namespace

Bounds FindBounds(const GrayPlane &image)
{
    const int width = image.width();
    const int height = image.height();
    // The starting values are W - 1 and H - 1 (not W and H) for the minima, -1 for the maxima;
    // an image without ink keeps them.
    Bounds bounds{width - 1, height - 1, -1, -1};
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *row = image.row(y);
        const int first = firstInk(row, width);
        if (first < 0)
            continue;
        const int last = lastInk(row, width);
        if (first < bounds.sx)
            bounds.sx = first;
        if (last > bounds.ex)
            bounds.ex = last;
        if (y < bounds.sy)
            bounds.sy = y;
        bounds.ey = y;
    }
    return bounds;
}

} // namespace digitprep
