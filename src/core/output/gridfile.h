#pragma once

#include "sample/sample.h"

#include <QByteArray>
#include <QString>

namespace digitprep {

class WrittenFiles;

// The bytes of a grid's picture file: a 24-bit BMP, ink cells black and the rest pure white,
// rows bottom-up, 2835 pixels a metre (72 dots per inch); 822 bytes for 16 x 16 cells. Written
// directly: the format is fixed, and a general image writer would load image plugins at the
// first save.
QByteArray gridFileBytes(const Grid &grid);

// Saves gridFileBytes(grid) at path, replacing any file of that name unless it already holds
// exactly these bytes; a symbolic link of that name is replaced itself, never written through
// (see replaceNameUnlessSame); a failed save leaves the old file whole. Throws Error "cannot
// write PATH: REASON".
void saveGridImage(const Grid &grid, const QString &path, WrittenFiles &written);

} // namespace digitprep
