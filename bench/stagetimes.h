#pragma once

#include <QString>

namespace bench {

// Seconds spent in each stage of the per-digit pipeline, summed over the ten digits.
struct StageTimes
{
    double decode = 0;   // BitmapFileDecoder::decode, which finds the ink bounds row by row
    double reduce = 0;   // reduceCrop: crop, binarisation and stretch in one fused pass
    double dataFile = 0; // readDataFile + sample line + writeDataFile
    double gridFile = 0; // saveGridImage

    double total() const { return decode + reduce + dataFile + gridFile; }
};

// Runs the per-digit pipeline over 0.bmp .. 9.bmp of imageDirectory in this process, stage by
// stage as the batch run does, with test.data and the 16 x 16 files written to outputDirectory
// (a stale test.data there is removed first). Throws digitprep::Error as the batch run would.
StageTimes timeStages(const QString &imageDirectory, const QString &outputDirectory);

} // namespace bench
