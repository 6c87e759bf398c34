#include "stagetimes.h"

#include "output/datafile.h"
#include "output/gridfile.h"
#include "run/batchrun.h"
#include "sample/digitsample.h"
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
    // One sampler for the whole run, as the batch run keeps it across digits.
    DigitSampler sampler;
    for (int digit = 0; digit <= 9; ++digit) {
        Stopwatch watch;
        const Grid grid = sampler.sampleFile(BatchRun::sourcePath(imageDirectory, digit)).grid;
        times.sample += watch.lap();
        QStringList lines;
        if (QFileInfo(dataPath).isFile())
            lines = readDataFile(dataPath);
        times.dataFile += watch.lap();
        lines.append(sampleLine(grid, digit));
        writeDataFile(dataPath, lines);
        times.dataFile += watch.lap();
        saveGridImage(grid, BatchRun::gridImagePath(outputDirectory, digit));
        times.gridFile += watch.lap();
    }
    return times;
}

} // namespace bench
