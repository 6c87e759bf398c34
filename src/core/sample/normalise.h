#pragma once

#include "decode/grayplane.h"
#include "sample/cellgrid.h"

namespace digitprep {

// The side of the box the ink is scaled into, as a share of the grid's side: 13 of 16 cells, 26 of
// 32, 52 of 64. The margin leaves room for centring on the centre of mass, which rarely sits in
// the middle of the box.
constexpr double kNormalisedBoxShare = 13.0 / 16.0;

// The units of a cell's area in a normalised grid: the splat is computed in floating point and
// each cell's covered area rounded to a multiple of 1/kNormalisedCellUnits (never to 0 when it
// has ink).
constexpr std::int64_t kNormalisedCellUnits = std::int64_t(1) << 20;

// The binarised crop [left, left + width) x [top, top + height) of source (average above 127 is
// white), brought into a standard position and reduced to size x size cells:
//  1. deskew: each row of ink is shifted sideways by -skew * (y - my), skew = mu11 / mu02 of the
//     black pixels' centres (0 for ink on one row, at most 1 either way), which stands the ink's
//     main axis upright;
//  2. scale: by one factor for both axes, so that the longer side of the deskewed ink's bounding
//     box spans kNormalisedBoxShare * size cells;
//  3. centre: the centre of mass goes to the middle of the grid; ink pushed past an edge is cut.
// Each black pixel is then a square of the scaled size, and each cell holds the area of those
// squares it covers. An empty crop, or one without a black pixel, gives cells without ink.
CellGrid normaliseCropToCells(const GrayPlane &source, int left, int top, int width, int height, int size,
                              bool grey);

} // namespace digitprep
