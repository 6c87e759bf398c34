#pragma once

#include "sample.h"

#include <QImage>
#include <QString>

namespace digitprep {

// The 16 x 16 picture of a grid: ink cells black, the rest pure white, 24 bits a pixel.
QImage gridImage(const Grid &grid);

// Saves gridImage(grid) as a BMP file at path, replacing any file of that name. The new file is
// written beside the old one and renamed over it, so a failed save leaves the old file whole.
// Throws Error "cannot write PATH: REASON".
void saveGridImage(const Grid &grid, const QString &path);

} // namespace digitprep
