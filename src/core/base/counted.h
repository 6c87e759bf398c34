#pragma once

#include <QString>

namespace digitprep {

// count followed by the words that go with it, one for a count of exactly 1 and many for every
// other, 0 included: counted(1, "bitmap failed", "bitmaps failed") is "1 bitmap failed".
QString counted(qint64 count, const char *one, const char *many);

} // namespace digitprep
