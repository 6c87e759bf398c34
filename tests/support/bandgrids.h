#pragma once

#include "sample/sample.h"

namespace testsupport {

// A grid that stands for digit: a band of ink six rows deep from row 'digit', so that the grids of
// two digits are at least 24 cells apart; variant sets one cell of the bottom row, so that the
// writers of one digit differ by a cell or two.
inline digitprep::Grid bandGrid(int digit, int variant = 0)
{
    digitprep::Grid grid;
    for (int y = digit; y < digit + 6; ++y)
        for (int x = 2; x < 14; ++x)
            grid.setInk(x, y);
    grid.setInk(variant % 16, 15);
    return grid;
}

} // namespace testsupport
