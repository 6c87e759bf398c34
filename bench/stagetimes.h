#pragma once

#include <QString>

namespace bench {

// Seconds spent in each stage of the per-digit pipeline, summed over the ten digits.
struct StageTimes
{
    double sample = 0; // from the digit's start to its first measurement: the decode with the
                       // ink bounds, crop, binarisation and stretch
    double files = 0;  // from its last measurement to its end: the data file line and the
                       // 16 x 16 file

    double total() const { return sample + files; }
};

// Runs the batch run itself (digitprep::BatchRun) over 0.bmp .. 9.bmp of imageDirectory in this
// process, with outputDirectory as the working directory for the run's test.data, and times its
// stages through what the run tells its host. The 16 x 16 files go beside the bitmaps, as in any
// run. Throws digitprep::Error as the batch run would.
StageTimes timeStages(const QString &imageDirectory, const QString &outputDirectory);

} // namespace bench
