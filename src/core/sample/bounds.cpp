#include "sample/bounds.h"

#include <algorithm>
#include <cstring>

namespace digitprep {

namespace {

constexpr std::uint8_t kWhite = 255;
constexpr std::uint64_t kWhiteWord = ~std::uint64_t(0);
constexpr int kWordBytes = 8;
constexpr int kBlockBytes = 64;

bool wordIsWhite(const std::uint8_t *pixels)
{
    std::uint64_t word;
    std::memcpy(&word, pixels, sizeof word);
    return word == kWhiteWord;
}

// The eight words are combined before the one comparison, so a white stretch costs a single
// branch per 64 pixels. Loading word by word keeps them in registers (a 64-byte array copy is
// spilled to the stack), and the scan then runs at memory speed.
bool blockIsWhite(const std::uint8_t *pixels)
{
    std::uint64_t all = kWhiteWord;
    for (int at = 0; at < kBlockBytes; at += kWordBytes) {
        std::uint64_t word;
        std::memcpy(&word, pixels + at, sizeof word);
        all &= word;
    }
    return all == kWhiteWord;
}

// Index of the first ink pixel in row[begin, end), or end when there is none.
int firstInk(const std::uint8_t *row, int begin, int end)
{
    int x = begin;
    while (x + kBlockBytes <= end && blockIsWhite(row + x))
        x += kBlockBytes;
    while (x + kWordBytes <= end && wordIsWhite(row + x))
        x += kWordBytes;
    for (; x < end; ++x)
        if (row[x] != kWhite)
            return x;
    return end;
}

// Index of the last ink pixel in row[begin, end), or begin - 1 when there is none.
int lastInk(const std::uint8_t *row, int begin, int end)
{
    int x = end;
    while (x - kBlockBytes >= begin && blockIsWhite(row + x - kBlockBytes))
        x -= kBlockBytes;
    while (x - kWordBytes >= begin && wordIsWhite(row + x - kWordBytes))
        x -= kWordBytes;
    for (; x > begin; --x)
        if (row[x - 1] != kWhite)
            return x - 1;
    return begin - 1;
}

} // namespace

Bounds FindBounds(const GrayPlane &image)
{
    const int width = image.width();
    const int height = image.height();
    const Bounds bounds = startingBounds(width, height);

    int top = 0;
    while (top < height && firstInk(image.row(top), 0, width) == width)
        ++top;
    if (top == height)
        return bounds;
    int bottom = height - 1;
    while (firstInk(image.row(bottom), 0, width) == width)
        --bottom;

    // Between the first and the last ink row only pixels left of the leftmost ink found so far
    // or right of the rightmost can move the bounds, so the middle of those rows is never read.
    int left = width;
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const std::uint8_t *row = image.row(y);
        left = firstInk(row, 0, left);
        right = lastInk(row, right + 1, width);
    }
    return {left, top, right, bottom};
}

void InkBoundsCollector::takeRow(int y, const std::uint8_t *row)
{
    // Only the row's margins are read: up to its first ink pixel and back from its end to the last.
    const int first = firstInk(row, 0, width_);
    if (first == width_)
        return;
    const int last = lastInk(row, first, width_);
    bounds_.sx = std::min(bounds_.sx, first);
    bounds_.ex = std::max(bounds_.ex, last);
    bounds_.sy = std::min(bounds_.sy, y);
    bounds_.ey = std::max(bounds_.ey, y);
}

} // namespace digitprep
