#pragma once

#include <QString>

namespace bench {

// Seconds spent in each stage of the per-digit pipeline, summed over the ten digits.
struct StageTimes
{
    double sample = 0;   // DigitSampler::sampleFile: decode with the ink bounds, crop, stretch
    double dataFile = 0; // readDataFile + sample line + writeDataFile
    double gridFile = 0; // saveGridImage

    double total() const { return sample + dataFile + gridFile; }
};

// Runs the per-digit pipeline over 0.bmp .. 9.bmp of imageDirectory in this process, stage by
// stage as the batch run does, with test.data and the 16 x 16 files written to outputDirectory
// (a stale test.data there is removed first). Throws digitprep::Error as the batch run would.
StageTimes timeStages(const QString &imageDirectory, const QString &outputDirectory);

} // namespace bench
