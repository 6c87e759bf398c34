#pragma once

#include "sample/sample.h"

#include <QString>

namespace digitprep {

class WrittenFiles;

// Saves gridBmp(grid) at path, replacing any file of that name unless it already holds exactly
// these bytes; a symbolic link of that name is replaced itself, never written through (see
// replaceNameUnlessSame); a failed save leaves the old file whole. Throws Error "cannot write
// PATH: REASON".
void saveGridImage(const Grid &grid, const QString &path, WrittenFiles &written);

} // namespace digitprep
