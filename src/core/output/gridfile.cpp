#include "output/gridfile.h"

#include "output/filereplace.h"
#include "sample/gridbmp.h"

namespace digitprep {

void saveGridImage(const Grid &grid, const QString &path, WrittenFiles &written)
{
    replaceNameUnlessSame(path, gridBmp(grid), written);
}

} // namespace digitprep
