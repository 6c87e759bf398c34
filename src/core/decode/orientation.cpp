#include "decode/orientation.h"

#include "decode/grayplane.h"

#include <algorithm>

namespace digitprep {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;

// A square of this side is turned at a time, so that both the rows read and the rows written
// stay in the cache.
constexpr int kTurnBlock = 64;

} // namespace

Orientation orientationFromTag(std::uint32_t value)
{
    if (value < 1 || value > 8)
        return Orientation::AsStored;
    return Orientation(value);
}

Orientation exifOrientation(const std::uint8_t *data, std::size_t size)
{
    if (size < 8)
        return Orientation::AsStored;
    const bool little = data[0] == 'I' && data[1] == 'I';
    if (!little && !(data[0] == 'M' && data[1] == 'M'))
        return Orientation::AsStored;
    const auto number = [&](std::size_t at, int bytes) {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= std::uint32_t(data[at + std::size_t(little ? i : bytes - 1 - i)]) << (8 * i);
        return value;
    };
    if (number(2, 2) != 42)
        return Orientation::AsStored;
    const std::size_t directory = number(4, 4);
    if (directory > size - 2)
        return Orientation::AsStored;
    const std::size_t entries = number(directory, 2);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + 12 * i;
        if (entry + 12 > size)
            break;
        if (number(entry, 2) == kOrientationTag && number(entry + 2, 2) == kShortType
            && number(entry + 4, 4) >= 1)
            return orientationFromTag(number(entry + 8, 2));
    }
    return Orientation::AsStored;
}

void turnInPlace(GrayPlane &plane, Orientation orientation)
{
    const int width = plane.width();
    const int height = plane.height();
    switch (orientation) {
    case Orientation::Mirrored:
        for (int y = 0; y < height; ++y)
            std::reverse(plane.row(y), plane.row(y) + width);
        return;
    case Orientation::HalfTurn:
        // The rows in reverse order, each reversed: the whole plane read backwards.
        if (height > 0)
            std::reverse(plane.row(0), plane.row(height - 1) + width);
        return;
    case Orientation::UpsideDown:
        for (int y = 0; y < height / 2; ++y)
            std::swap_ranges(plane.row(y), plane.row(y) + width, plane.row(height - 1 - y));
        return;
    default:
        return;
    }
}

void turnAcross(const std::uint8_t *stored, int width, int height, Orientation orientation, GrayPlane &plane)
{
    // Shown pixel (x, y) is stored pixel (column, row) with the column taken from y and the row
    // from x, either counted from its far end as the orientation says.
    const bool columnsFromRight = orientation == Orientation::Transverse
                                  || orientation == Orientation::QuarterAnticlockwise;
    const bool rowsFromBottom = orientation == Orientation::QuarterClockwise
                                || orientation == Orientation::Transverse;
    const std::size_t stride = std::size_t(width);
    for (int top = 0; top < width; top += kTurnBlock) {
        const int bottom = std::min(width, top + kTurnBlock);
        for (int left = 0; left < height; left += kTurnBlock) {
            const int right = std::min(height, left + kTurnBlock);
            for (int y = top; y < bottom; ++y) {
                const int column = columnsFromRight ? width - 1 - y : y;
                std::uint8_t *out = plane.row(y);
                for (int x = left; x < right; ++x) {
                    const int row = rowsFromBottom ? height - 1 - x : x;
                    out[x] = stored[std::size_t(row) * stride + std::size_t(column)];
                }
            }
        }
    }
}

} // namespace digitprep
