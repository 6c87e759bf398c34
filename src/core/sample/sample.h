#pragma once

#include "sample/bounds.h"
#include "decode/grayplane.h"

#include <QString>

#include <array>

namespace digitprep {

constexpr int kGridSize = 16;

// The 16 x 16 cells of a reduced digit: bit x of rows[y] is set when cell (x, y) is ink.
struct Grid
{
    std::array<quint16, kGridSize> rows{};

    bool isInk(int x, int y) const { return (rows[y] >> x) & 1u; }
    void setInk(int x, int y) { rows[y] = quint16(rows[y] | (1u << x)); }

    friend bool operator==(const Grid &a, const Grid &b) { return a.rows == b.rows; }
};

// The crop's width and height, nw = ex - sx and nh = ey - sy. The crop excludes the last ink
// column and row; a blank image gives nw = -W and nh = -H.
struct CropSize
{
    qint32 nw;
    qint32 nh;
};
CropSize cropSize(const Bounds &bounds);

// Crops [left, left + width) x [top, top + height) of source, binarises it (average above 127 is
// white, the rest black) and stretches it onto 16 x 16 cells. Cell (cx, cy) covers the source
// rectangle [cx*w/16, (cx+1)*w/16) x [cy*h/16, (cy+1)*h/16) and takes the area-weighted average
// rounded down, so it is ink exactly when a black pixel overlaps it by a positive area. An empty
// crop (width or height 0 or less) gives a grid without ink. The rectangle must lie inside the
// source when it is not empty.
Grid reduceCrop(const GrayPlane &source, int left, int top, int width, int height);

// 256 fields "0.0000 " or "1.0000 ", row 0 first, column 0 first within a row: 1,792 characters.
QString gridText(const Grid &grid);

// The one-hot label of digit 0 to 9: ten fields "0" or "1" separated by single spaces.
QString labelText(int digit);

// gridText followed by the one-hot label of digit 0 to 9 (ten fields "0" or "1" separated by
// single spaces): the 1,811 characters of the digit's line in the data file.
QString sampleLine(const Grid &grid, int digit);

} // namespace digitprep
