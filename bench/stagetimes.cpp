#include "stagetimes.h"

#include "batchrun.h"
#include "bmpdecoder.h"
#include "datafile.h"
#include "gridimage.h"
#include "sample.h"
#include "stopwatch.h"

#include <QFile>
#include <QFileInfo>

namespace bench {

StageTimes timeStages(const QString &imageDirectory, const QString &outputDirectory)
{
    using namespace digitprep;
    const QString dataPath = outputDirectory + QLatin1Char('/') + kDataFileName;
    QFile::remove(dataPath);

    StageTimes times;
    // One plane and one decoder for the whole run, as the batch run keeps them across digits.
    GrayPlane plane;
    BitmapFileDecoder decoder;
    for (int digit = 0; digit <= 9; ++digit) {
        Stopwatch watch;
        const Bounds bounds = decoder.decode(BatchRun::sourcePath(imageDirectory, digit), plane);
        times.decode += watch.lap();
        QStringList lines;
        if (QFileInfo(dataPath).isFile())
            lines = readDataFile(dataPath);
        times.dataFile += watch.lap();
        const CropSize crop = cropSize(bounds);
        const Grid grid = reduceCrop(plane, bounds.sx, bounds.sy, crop.nw, crop.nh);
        times.reduce += watch.lap();
        lines.append(sampleLine(grid, digit));
        writeDataFile(dataPath, lines);
        times.dataFile += watch.lap();
        saveGridImage(grid, BatchRun::gridImagePath(outputDirectory, digit));
        times.gridFile += watch.lap();
    }
    return times;
}

} // namespace bench
