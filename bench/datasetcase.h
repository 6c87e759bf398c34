#pragma once

#include "childrun.h"

#include <QString>

namespace bench {

// The data-set case: draws folders of ten digits each, 8-bit grey PNG files of mixed sizes (100
// to 400 pixels a side, the same size within a folder), and times over a folder list, best of
// two rounds: the batch run on every core and on one thread; the floor (digitprep-floor: reads
// each input whole, writes each 16 x 16 file by temporary file and rename, appends a line) on as
// many threads and on one; and the peer, a Python script with a pool of OpenCV workers
// (peer.py), whose data file must be byte for byte the batch run's. Prints the table, the
// ratios against the targets, the system calls per sample (strace over the first 200 folders)
// and the peak memory. Throws std::runtime_error.
void runDataSetCase(ChildLauncher &launcher, const QString &batchProgram, const QString &scratch,
                    int folders);

} // namespace bench
