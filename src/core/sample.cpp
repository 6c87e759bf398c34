#include "sample.h"

#include <algorithm>
#include <cstdint>

namespace digitprep {

namespace {

constexpr std::uint8_t kBlackAtMost = 127; // binarisation: an average above 127 turns white

// The crop pixels [first, last) that overlap cell c of an axis n pixels long by a positive
// length. Cell c covers [c*n/16, (c+1)*n/16); pixel i covers [i, i + 1).
struct CellSpan
{
    int first;
    int last;
};

CellSpan cellSpan(int cell, int length)
{
    const std::int64_t begin = std::int64_t(cell) * length;      // 16 * (c*n/16)
    const std::int64_t end = std::int64_t(cell + 1) * length;    // 16 * ((c+1)*n/16)
    return {int(begin / kGridSize), int((end + kGridSize - 1) / kGridSize)};
}

bool anyBlack(const std::uint8_t *pixels, int count)
{
    std::uint8_t darkest = 255;
    for (int i = 0; i < count; ++i)
        darkest = std::min(darkest, pixels[i]);
    return darkest <= kBlackAtMost;
}

} // namespace

CropSize cropSize(const Bounds &bounds)
{
    return {bounds.ex - bounds.sx, bounds.ey - bounds.sy};
}

Grid reduceCrop(const GrayPlane &source, int left, int top, int width, int height)
{
    Grid grid;
    if (width <= 0 || height <= 0)
        return grid;

    std::array<CellSpan, kGridSize> columns;
    for (int cx = 0; cx < kGridSize; ++cx)
        columns[cx] = cellSpan(cx, width);

    // One pass over the crop's rows: each row yields the cell columns it darkens, and those are
    // added to every cell row that the source row overlaps.
    int cy = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *row = source.row(top + y) + left;
        quint16 darkened = 0;
        for (int cx = 0; cx < kGridSize; ++cx) {
            const CellSpan span = columns[cx];
            if (anyBlack(row + span.first, span.last - span.first))
                darkened = quint16(darkened | (1u << cx));
        }
        if (!darkened)
            continue;
        while (cellSpan(cy, height).last <= y)
            ++cy;
        for (int c = cy; c < kGridSize && cellSpan(c, height).first <= y; ++c)
            grid.rows[c] = quint16(grid.rows[c] | darkened);
    }
    return grid;
}

QString gridText(const Grid &grid)
{
    QString text;
    text.reserve(kGridSize * kGridSize * 7);
    for (int y = 0; y < kGridSize; ++y)
        for (int x = 0; x < kGridSize; ++x)
            text += grid.isInk(x, y) ? QLatin1String("1.0000 ") : QLatin1String("0.0000 ");
    return text;
}

QString labelText(int digit)
{
    QString label;
    for (int d = 0; d < 10; ++d) {
        if (d > 0)
            label += QLatin1Char(' ');
        label += d == digit ? QLatin1Char('1') : QLatin1Char('0');
    }
    return label;
}

QString sampleLine(const Grid &grid, int digit)
{
    return gridText(grid) + labelText(digit);
}

} // namespace digitprep
