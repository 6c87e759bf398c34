#pragma once

#include "decode/grayplane.h"
#include "decode/rowconsumer.h"
#include "sample/inkthreshold.h"

#include <QtGlobal>

#include <cstdint>

namespace digitprep {

// The ink rectangle of a digit's image, inclusive pixel coordinates.
struct Bounds
{
    qint32 sx; // smallest column holding ink
    qint32 sy; // smallest row holding ink
    qint32 ex; // largest column holding ink
    qint32 ey; // largest row holding ink

    friend bool operator==(const Bounds &a, const Bounds &b)
    {
        return a.sx == b.sx && a.sy == b.sy && a.ex == b.ex && a.ey == b.ey;
    }
};

// What the bounds of a width x height image start as, and stay at without ink: the minima at
// W - 1 and H - 1 (not W and H), the maxima at -1.
constexpr Bounds startingBounds(int width, int height)
{
    return {width - 1, height - 1, -1, -1};
}

// The smallest axis-aligned rectangle holding every ink pixel: channel average below threshold
// (1 to 255; 255, the default, makes anything not pure white ink). Without ink the starting
// values remain: sx = W - 1, sy = H - 1, ex = ey = -1, so a 0 x 0 image gives -1 for all four.
Bounds FindBounds(const GrayPlane &image, int threshold = kNotWhiteThreshold);

// The same bounds gathered row by row while an image is being decoded, in any row order, each
// row looked at while it is still in the cache. Every row of the image is taken exactly once.
class InkBoundsCollector final : public RowConsumer
{
public:
    // threshold as for FindBounds.
    explicit InkBoundsCollector(int threshold = kNotWhiteThreshold) : threshold_(threshold) {}
    InkBoundsCollector(int width, int height, int threshold = kNotWhiteThreshold) : threshold_(threshold)
    {
        beginImage(width, height);
    }

    void beginImage(int width, int height) override
    {
        width_ = width;
        bounds_ = startingBounds(width, height);
    }

    // row holds the width averages of row y.
    void takeRow(int y, const std::uint8_t *row) override;

    // What FindBounds gives for the image, at the same threshold, once all its rows are taken.
    Bounds bounds() const { return bounds_; }

private:
    int threshold_;
    int width_ = 0;
    Bounds bounds_ = startingBounds(0, 0);
};

} // namespace digitprep
