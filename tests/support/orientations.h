#pragma once

// Pictures turned as the TIFF and EXIF orientations show them, by the orientations' own
// definitions (where the first stored row and column go), through Qt's transforms.

#include <QImage>
#include <QTransform>

namespace testsupport {

// The stored picture as orientation (1 to 8) shows it.
inline QImage shownAs(const QImage &stored, int orientation)
{
    const QImage quarter = stored.transformed(QTransform().rotate(90));
    switch (orientation) {
    case 2: // first row at the top, first column on the right
        return stored.mirrored(true, false);
    case 3: // bottom, right
        return stored.mirrored(true, true);
    case 4: // bottom, left
        return stored.mirrored(false, true);
    case 5: // first row on the left, first column at the top
        return quarter.mirrored(true, false);
    case 6: // right, top: turned a quarter clockwise
        return quarter;
    case 7: // right, bottom
        return quarter.mirrored(false, true);
    case 8: // left, bottom: turned a quarter anticlockwise
        return stored.transformed(QTransform().rotate(270));
    default:
        return stored;
    }
}

// The orientation that undoes orientation: 6 and 8 undo each other, every other one itself.
inline int undoing(int orientation)
{
    return orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;
}

} // namespace testsupport
