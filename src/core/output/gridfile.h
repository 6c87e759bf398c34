#pragma once

#include "sample/cellgrid.h"
#include "sample/digitsample.h"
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

// The same for cells of any size: one pixel a cell, grey cells in their grey (CellGrid's
// pictureGrey), the binary form black and white as above.
QByteArray gridFileBytes(const CellGrid &cells);

// Saves the picture of sample's cells, or of its grid for the default shape, at path, replacing any
// file of that name unless it already holds exactly these bytes; a symbolic link of that name is
// replaced itself, never written through (see replaceNameUnlessSame); a failed save leaves the old
// file whole. Throws Error "cannot write PATH: REASON".
void saveGridImage(const DigitSample &sample, const QString &path, WrittenFiles &written);

} // namespace digitprep
