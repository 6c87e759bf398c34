#include "sample/sample.h"

#include "sample/cellgrid.h"

#include <QtAlgorithms>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace digitprep {

namespace {

// Source rows reduced together before the cells are checked for ink.
constexpr int kBandRows = 8;

// The crop pixels [first, last) that overlap cell c of an axis n pixels long by a positive
// length. Cell c covers [c*n/16, (c+1)*n/16); pixel i covers [i, i + 1).
struct CellSpan
{
    int first;
    int last;
};

CellSpan cellSpan(int cell, int length)
{
    const std::int64_t begin = std::int64_t(cell) * length;   // 16 * (c*n/16)
    const std::int64_t end = std::int64_t(cell + 1) * length; // 16 * ((c+1)*n/16)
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

// darkest[i] = min(darkest[i], row[i]) for count pixels.
void darkenWith(std::uint8_t *darkest, const std::uint8_t *row, int count)
{
    for (int i = 0; i < count; ++i)
        darkest[i] = std::min(darkest[i], row[i]);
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

    // Each cell row is reduced in bands of source rows (a boundary row that falls inside a
    // pixel counts for both cell rows it touches). A band becomes one row of column minima,
    // built over whole runs of the cells that have no ink yet, and a cell is ink once the
    // darkest of its columns is black. The loops over a run have no branch, so the compiler
    // turns them into vector minimum instructions; cells that have ink drop out after each band.
    std::vector<std::uint8_t> darkest(static_cast<std::size_t>(width));
    for (int cy = 0; cy < kGridSize; ++cy) {
        const CellSpan sourceRows = rows[cy];
        unsigned pending = 0xFFFFu; // the cells of this row without ink so far
        for (int y0 = sourceRows.first; y0 < sourceRows.last && pending; y0 += kBandRows) {
            const int y1 = std::min(y0 + kBandRows, sourceRows.last);
            for (unsigned runs = pending; runs;) {
                // The lowest run of consecutive pending cells, [firstCell, lastCell].
                const int firstCell = int(qCountTrailingZeroBits(runs));
                const int lastCell = firstCell + int(qCountTrailingZeroBits(~(runs >> firstCell))) - 1;
                runs &= ~((2u << lastCell) - (1u << firstCell));
                const int x0 = columns[firstCell].first;
                const int count = columns[lastCell].last - x0;
                const std::uint8_t *first = source.row(top + y0) + left + x0;
                std::copy(first, first + count, darkest.data() + x0);
                for (int y = y0 + 1; y < y1; ++y)
                    darkenWith(darkest.data() + x0, source.row(top + y) + left + x0, count);
            }
            for (unsigned cells = pending; cells; cells &= cells - 1) {
                const int cx = int(qCountTrailingZeroBits(cells));
                const CellSpan span = columns[cx];
                if (anyBlack(darkest.data() + span.first, span.last - span.first)) {
                    grid.setInk(cx, cy);
                    pending &= ~(1u << cx);
                }
            }
        }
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
