#pragma once

#include "childrun.h"

#include <QString>

#include <vector>

namespace bench {

// The data-set case: draws sets of many folders of small digits and times, in one run of the
// benchmark and alternating round by round, (a) a floor that only reads each input and writes
// each 16 x 16 file's bytes through the same replacement the run uses, on one thread, (c1) the
// batch run with -j 1 and (cN) the batch run on every core, over a folder list. Prints samples
// per second, the ratios, the bytes each run sent to the disk against the size of what it leaves,
// and its peak memory, and judges the targets. Throws std::runtime_error or digitprep::Error.
void runDataSetCase(ChildLauncher &launcher, const QString &batchProgram, const QString &scratch,
                    const std::vector<int> &folderCounts);

} // namespace bench
