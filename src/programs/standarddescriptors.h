#pragma once

#include <QString>

namespace digitprep {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, input for 0 and output for
// the others, so that the next file opened cannot become standard input, output or error. Returns
// an empty string, or "cannot open /dev/null: REASON" when a closed one could not be filled.
QString holdStandardDescriptors();

} // namespace digitprep
