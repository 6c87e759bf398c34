#include "sample/bounds.h"

#include <algorithm>
#include <cstring>
#include <utility>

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

// Today's rule, ink is anything not pure white: whole words compared with all ones.
struct NotWhite
{
    bool blockClear(const std::uint8_t *pixels) const { return blockIsWhite(pixels); }
    bool wordClear(const std::uint8_t *pixels) const { return wordIsWhite(pixels); }
    bool isInk(std::uint8_t value) const { return value != kWhite; }
};

// Ink below a level: a stretch is clear when its darkest pixel is not below it. The minimum over
// a fixed number of bytes has no branch in its loop, so it becomes vector minimum instructions.
struct BelowLevel
{
    std::uint8_t level;

    template<int Count>
    bool clear(const std::uint8_t *pixels) const
    {
        std::uint8_t darkest = kWhite;
        for (int i = 0; i < Count; ++i)
            darkest = std::min(darkest, pixels[i]);
        return darkest >= level;
    }
    bool blockClear(const std::uint8_t *pixels) const { return clear<kBlockBytes>(pixels); }
    bool wordClear(const std::uint8_t *pixels) const { return clear<kWordBytes>(pixels); }
    bool isInk(std::uint8_t value) const { return value < level; }
};

// Index of the first ink pixel in row[begin, end), or end when there is none.
template<class Rule>
int firstInk(const Rule &rule, const std::uint8_t *row, int begin, int end)
{
    int x = begin;
    while (x + kBlockBytes <= end && rule.blockClear(row + x))
        x += kBlockBytes;
    while (x + kWordBytes <= end && rule.wordClear(row + x))
        x += kWordBytes;
    for (; x < end; ++x)
        if (rule.isInk(row[x]))
            return x;
    return end;
}

// Index of the last ink pixel in row[begin, end), or begin - 1 when there is none.
template<class Rule>
int lastInk(const Rule &rule, const std::uint8_t *row, int begin, int end)
{
    int x = end;
    while (x - kBlockBytes >= begin && rule.blockClear(row + x - kBlockBytes))
        x -= kBlockBytes;
    while (x - kWordBytes >= begin && rule.wordClear(row + x - kWordBytes))
        x -= kWordBytes;
    for (; x > begin; --x)
        if (rule.isInk(row[x - 1]))
            return x - 1;
    return begin - 1;
}

template<class Rule>
Bounds findBounds(const Rule &rule, const GrayPlane &image)
{
    const int width = image.width();
    const int height = image.height();
    const Bounds bounds = startingBounds(width, height);

    int top = 0;
    while (top < height && firstInk(rule, image.row(top), 0, width) == width)
        ++top;
    if (top == height)
        return bounds;
    int bottom = height - 1;
    while (firstInk(rule, image.row(bottom), 0, width) == width)
        --bottom;

    // Between the first and the last ink row only pixels left of the leftmost ink found so far
    // or right of the rightmost can move the bounds, so the middle of those rows is never read.
    int left = width;
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const std::uint8_t *row = image.row(y);
        left = firstInk(rule, row, 0, left);
        right = lastInk(rule, row, right + 1, width);
    }
    return {left, top, right, bottom};
}

// The first and last ink pixel of a row of width pixels; first is width when there is none.
template<class Rule>
std::pair<int, int> rowInk(const Rule &rule, const std::uint8_t *row, int width)
{
    // Only the row's margins are read: up to its first ink pixel and back from its end to the last.
    const int first = firstInk(rule, row, 0, width);
    if (first == width)
        return {width, -1};
    return {first, lastInk(rule, row, first, width)};
}

} // namespace

Bounds FindBounds(const GrayPlane &image, int threshold)
{
    if (threshold == kNotWhiteThreshold)
        return findBounds(NotWhite{}, image);
    return findBounds(BelowLevel{std::uint8_t(threshold)}, image);
}

void InkBoundsCollector::takeRow(int y, const std::uint8_t *row)
{
    const auto [first, last] = threshold_ == kNotWhiteThreshold
                                   ? rowInk(NotWhite{}, row, width_)
                                   : rowInk(BelowLevel{std::uint8_t(threshold_)}, row, width_);
    if (first == width_)
        return;
    bounds_.sx = std::min(bounds_.sx, first);
    bounds_.ex = std::max(bounds_.ex, last);
    bounds_.sy = std::min(bounds_.sy, y);
    bounds_.ey = std::max(bounds_.ey, y);
}

} // namespace digitprep
