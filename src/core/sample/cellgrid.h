#pragma once

#include "decode/grayplane.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace digitprep {

// Binarisation: a pixel whose channel average is above 127 turns white, the rest black.
constexpr std::uint8_t kBlackAtMost = 127;

constexpr int kMinGridCells = 8;
constexpr int kMaxGridCells = 64;

// What a digit is reduced to beyond the default 16 x 16 cells of ink or background.
struct GridShape
{
    int cells = 16;         // cells a side, kMinGridCells to kMaxGridCells
    bool grey = false;      // each field the share of its cell that ink covers, not 0 or 1
    bool normalise = false; // deskewed, scaled into a box and centred before the reduction

    bool isDefault() const { return cells == 16 && !grey && !normalise; }
    friend bool operator==(const GridShape &a, const GridShape &b)
    {
        return a.cells == b.cells && a.grey == b.grey && a.normalise == b.normalise;
    }
};

// The N x N cells of a reduced digit, each holding the share of its area that ink covers as the
// exact fraction ink(x, y) / area(). Every form a grid is written in comes from that fraction, so
// a cell is ink in the binary form exactly when its grey share is above 0. A default-constructed
// grid has no cells.
class CellGrid
{
public:
    CellGrid() = default;
    // size x size cells without ink, each area units large; grey picks the written form.
    CellGrid(int size, std::int64_t area, bool grey);

    int size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    bool grey() const { return grey_; }
    std::int64_t area() const { return area_; }
    std::int64_t ink(int x, int y) const
    {
        return ink_[std::size_t(y) * std::size_t(size_) + std::size_t(x)];
    }
    void addInk(int x, int y, std::int64_t amount)
    {
        ink_[std::size_t(y) * std::size_t(size_) + std::size_t(x)] += amount;
    }
    bool isInk(int x, int y) const { return ink(x, y) > 0; }

    // The share rounded to scale steps, halves up, and never 0 for a cell with ink: the field of
    // the grey text at 10,000, the NumPy byte at 255.
    int roundedShare(int x, int y, int scale) const;

    // The cell as a byte: for grey, the share at 255 steps (at least 1 where there is ink); else
    // 1 for ink, 0 for background.
    std::uint8_t level(int x, int y) const
    {
        return std::uint8_t(grey_ ? roundedShare(x, y, 255) : isInk(x, y));
    }

    // The cell as a picture's grey: white where there is no ink, black for a full binary cell,
    // 255 - level() for grey.
    std::uint8_t pictureGrey(int x, int y) const
    {
        return grey_ ? std::uint8_t(255 - level(x, y)) : (isInk(x, y) ? 0 : 255);
    }

    friend bool operator==(const CellGrid &a, const CellGrid &b)
    {
        return a.size_ == b.size_ && a.grey_ == b.grey_ && a.area_ == b.area_ && a.ink_ == b.ink_;
    }

private:
    int size_ = 0;
    bool grey_ = false;
    std::int64_t area_ = 1;
    std::vector<std::int64_t> ink_;
};

// Crops [left, left + width) x [top, top + height) of source, binarises it (average above 127 is
// white) and reduces it to size x size cells by the exact area average: cell (cx, cy) covers the
// source rectangle [cx*w/size, (cx+1)*w/size) x [cy*h/size, (cy+1)*h/size), and each black pixel
// counts by the area it shares with it. Computed in whole units of 1/size of a pixel per axis, so
// a cell's area is w*h units and nothing is rounded. An empty crop gives cells without ink; the
// rectangle must lie inside the source when it is not empty.
CellGrid reduceCropToCells(const GrayPlane &source, int left, int top, int width, int height, int size,
                           bool grey);

// size * size fields, row 0 first: "1.0000 " or "0.0000 " for the binary form, the share rounded
// to four decimals ("0.4375 ") for grey.
QString cellGridText(const CellGrid &cells);

} // namespace digitprep
