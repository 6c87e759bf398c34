#include "sample.h"

#include <QtAlgorithms>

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

// Whether any of count pixels binarises to black. A minimum over the whole span has no branch in
// its loop, so the compiler turns it into vector minimum instructions.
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
    std::array<CellSpan, kGridSize> rows;
    for (int c = 0; c < kGridSize; ++c) {
        columns[c] = cellSpan(c, width);
        rows[c] = cellSpan(c, height);
    }

    // One pass over the crop's rows. A source row overlaps the cell rows [firstCell, lastCell]
    // (two at a boundary that falls inside a pixel, several when the crop is lower than 16), and
    // only the cells that are not ink in all of them yet need to be looked at: once a cell has
    // ink, the rest of its pixels cannot change it, and a row whose cells are all ink is skipped.
    int firstCell = 0;
    int lastCell = 0;
    for (int y = 0; y < height; ++y) {
        while (rows[firstCell].last <= y)
            ++firstCell;
        while (lastCell + 1 < kGridSize && rows[lastCell + 1].first <= y)
            ++lastCell;
        unsigned inkInAll = 0xFFFFu;
        for (int c = firstCell; c <= lastCell; ++c)
            inkInAll &= grid.rows[c];
        unsigned pending = ~inkInAll & 0xFFFFu;
        if (!pending)
            continue;

        const std::uint8_t *row = source.row(top + y) + left;
        unsigned darkened = 0;
        for (; pending; pending &= pending - 1) {
            const int cx = int(qCountTrailingZeroBits(pending));
            const CellSpan span = columns[cx];
            if (anyBlack(row + span.first, span.last - span.first))
                darkened |= 1u << cx;
        }
        for (int c = firstCell; c <= lastCell; ++c)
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
