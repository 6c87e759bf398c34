#pragma once

#include "grayplane.h"

#include <QtGlobal>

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

// The smallest axis-aligned rectangle holding every ink pixel (channel average below 255).
// Without ink the starting values remain: sx = W - 1, sy = H - 1, ex = ey = -1, so a 0 x 0
// image gives -1 for all four.
Bounds FindBounds(const GrayPlane &image);

} // namespace digitprep
