#include "sample/normalise.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace digitprep {

namespace {

constexpr double kMaxSkew = 1.0; // a shear of 45 degrees
// Overlaps shorter than this, in cells, are rounding noise of a run that ends on a cell's edge,
// not ink: a pixel is never that narrow.
constexpr double kNoise = 1e-9;

// Calls visit(y, x0, x1) for each run [x0, x1) of black pixels of the crop, row by row.
template<typename Visit>
void forEachBlackRun(const GrayPlane &source, int left, int top, int width, int height, Visit visit)
{
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *pixels = source.row(top + y) + left;
        for (int x = 0; x < width;) {
            if (pixels[x] > kBlackAtMost) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width && pixels[x] <= kBlackAtMost)
                ++x;
            visit(y, start, x);
        }
    }
}

// The ink's moments about the pixels' centres, and where each row's ink starts and ends.
struct InkShape
{
    long double count = 0, sumX = 0, sumY = 0, sumXY = 0, sumYY = 0;
    int firstRow = std::numeric_limits<int>::max();
    int lastRow = -1;
    std::vector<int> rowFirst; // per row: the first black column, or width for none
    std::vector<int> rowEnd;   // per row: one past the last black column

    double meanX() const { return double(sumX / count); }
    double meanY() const { return double(sumY / count); }
    double skew() const
    {
        const long double my = sumY / count;
        const long double mu02 = sumYY - count * my * my;
        const long double mu11 = sumXY - count * my * (sumX / count);
        if (mu02 <= 0)
            return 0;
        return std::clamp(double(mu11 / mu02), -kMaxSkew, kMaxSkew);
    }
};

InkShape inkShape(const GrayPlane &source, int left, int top, int width, int height)
{
    InkShape shape;
    shape.rowFirst.assign(std::size_t(height), width);
    shape.rowEnd.assign(std::size_t(height), 0);
    forEachBlackRun(source, left, top, width, height, [&](int y, int x0, int x1) {
        const long double length = x1 - x0;
        const long double centres = length * (x0 + x1) / 2.0L; // the sum of x + 0.5 over the run
        const long double yc = y + 0.5L;
        shape.count += length;
        shape.sumX += centres;
        shape.sumY += length * yc;
        shape.sumXY += centres * yc;
        shape.sumYY += length * yc * yc;
        shape.firstRow = std::min(shape.firstRow, y);
        shape.lastRow = y;
        shape.rowFirst[std::size_t(y)] = std::min(shape.rowFirst[std::size_t(y)], x0);
        shape.rowEnd[std::size_t(y)] = x1;
    });
    return shape;
}

// Adds the area of [u0, u1) x [v0, v1) that each cell of a size x size grid covers.
void addBox(std::vector<double> &area, int size, double u0, double u1, double v0, double v1)
{
    const int firstColumn = std::max(0, int(std::floor(u0)));
    const int lastColumn = std::min(size - 1, int(std::ceil(u1)) - 1);
    const int firstRow = std::max(0, int(std::floor(v0)));
    const int lastRow = std::min(size - 1, int(std::ceil(v1)) - 1);
    for (int cy = firstRow; cy <= lastRow; ++cy) {
        const double high = std::min(v1, cy + 1.0) - std::max(v0, double(cy));
        if (high <= kNoise)
            continue;
        double *row = area.data() + std::size_t(cy) * std::size_t(size);
        for (int cx = firstColumn; cx <= lastColumn; ++cx) {
            const double wide = std::min(u1, cx + 1.0) - std::max(u0, double(cx));
            if (wide > kNoise)
                row[cx] += wide * high;
        }
    }
}

} // namespace

CellGrid normaliseCropToCells(const GrayPlane &source, int left, int top, int width, int height, int size,
                              bool grey)
{
    CellGrid cells(size, kNormalisedCellUnits, grey);
    if (width <= 0 || height <= 0)
        return cells;
    const InkShape shape = inkShape(source, left, top, width, height);
    if (shape.count == 0)
        return cells;

    const double mx = shape.meanX();
    const double my = shape.meanY();
    const double skew = shape.skew();
    auto shift = [&](int y) { return -skew * (y + 0.5 - my); };

    double inkLeft = std::numeric_limits<double>::max();
    double inkRight = std::numeric_limits<double>::lowest();
    for (int y = shape.firstRow; y <= shape.lastRow; ++y) {
        if (shape.rowEnd[std::size_t(y)] == 0)
            continue;
        inkLeft = std::min(inkLeft, shape.rowFirst[std::size_t(y)] + shift(y));
        inkRight = std::max(inkRight, shape.rowEnd[std::size_t(y)] + shift(y));
    }
    const double longer = std::max(inkRight - inkLeft, double(shape.lastRow + 1 - shape.firstRow));
    const double scale = kNormalisedBoxShare * size / longer;
    const double middle = size / 2.0;

    std::vector<double> area(std::size_t(size) * std::size_t(size), 0.0);
    forEachBlackRun(source, left, top, width, height, [&](int y, int x0, int x1) {
        const double u0 = (x0 + shift(y) - mx) * scale + middle;
        const double v0 = (y - my) * scale + middle;
        addBox(area, size, u0, u0 + (x1 - x0) * scale, v0, v0 + scale);
    });

    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double covered = area[std::size_t(y) * std::size_t(size) + std::size_t(x)];
            if (covered <= 0)
                continue;
            const auto units =
                std::int64_t(std::llround(std::min(covered, 1.0) * double(kNormalisedCellUnits)));
            cells.addInk(x, y, std::max<std::int64_t>(units, 1));
        }
    return cells;
}

} // namespace digitprep
