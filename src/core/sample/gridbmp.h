#pragma once

#include "sample/sample.h"

#include <QByteArray>
#include <QImage>

namespace digitprep {

// The 16 x 16 picture of a grid: ink cells black, the rest pure white, 24 bits a pixel.
QImage gridImage(const Grid &grid);

// The same picture as the bytes of a 24-bit BMP file (822 bytes, rows bottom-up, 2835 pixels a
// metre), written directly: the format is fixed, and a general image writer would load image
// plugins at the first save.
QByteArray gridBmp(const Grid &grid);

} // namespace digitprep
