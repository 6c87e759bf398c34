#include "batchrun.h"

#include "bmpdecoder.h"
#include "bounds.h"
#include "datafile.h"
#include "gridimage.h"

#include <QFile>
#include <QFileInfo>

namespace digitprep {

void RunHost::digitSaved(int, const Grid &, const CropSize &) {}

bool RunHost::stopRequested()
{
    return false;
}

namespace {

QString digitText(int digit)
{
    return QString::number(digit);
}

// An existing regular file (or a link to one); a directory of that name counts as missing.
bool fileExists(const QString &path)
{
    return QFileInfo(path).isFile();
}

} // namespace

QString digitLogLine(int digit)
{
    return QStringLiteral("-- %1 --").arg(digit);
}

QString BatchRun::sourcePath(const QString &directory, int digit)
{
    // Used verbatim: a trailing "/" gives a doubled separator, an empty directory the root.
    return directory + QLatin1Char('/') + digitText(digit) + QLatin1String(".bmp");
}

QString BatchRun::gridImagePath(const QString &directory, int digit)
{
    return directory + QLatin1String("/16x16-") + digitText(digit) + QLatin1String(".bmp");
}

void BatchRun::removeDataFile()
{
    if (fileExists(kDataFileName))
        QFile::remove(kDataFileName);
}

void BatchRun::run()
{
    removeDataFile();
    processFolder();
}

void BatchRun::processFolder()
{
    for (int digit = 0; digit <= 9 && !host_.stopRequested(); ++digit)
        ProcessDigit(digit);
}

bool BatchRun::ProcessDigit(int digit)
{
    host_.appendLog(digitLogLine(digit));
    host_.processEvents();
    // A request to stop can only come in while the events are let through, and it was made while
    // the digit before was at work; this digit is not started.
    if (host_.stopRequested())
        return false;

    const QString source = sourcePath(host_.imageDirectory(), digit);
    if (!fileExists(source)) {
        host_.reportMissing(source + QLatin1String(" NOT FOUND!"));
        return false;
    }

    // The ink bounds are found while the rows are decoded, each row still in the cache; they are
    // the ones FindBounds gives for the decoded plane.
    const Bounds bounds = decoder_.decode(source, source_);

    QStringList lines;
    if (fileExists(kDataFileName))
        lines = readDataFile(kDataFileName);

    host_.appendLog(QStringLiteral("sx=%1").arg(bounds.sx));
    host_.appendLog(QStringLiteral("sy=%1").arg(bounds.sy));
    host_.appendLog(QStringLiteral("ex=%1").arg(bounds.ex));
    host_.appendLog(QStringLiteral("ey=%1").arg(bounds.ey));

    // The crop runs from the first ink column and row up to, but not including, the last ones.
    const CropSize crop = cropSize(bounds);
    host_.appendLog(QStringLiteral("nw=%1").arg(crop.nw));
    host_.appendLog(QStringLiteral("nh=%1").arg(crop.nh));
    const Grid grid = reduceCrop(source_, bounds.sx, bounds.sy, crop.nw, crop.nh);

    lines.append(sampleLine(grid, digit));
    writeDataFile(kDataFileName, lines);

    // The data file is written first, so a failure here leaves the digit's line in it.
    saveGridImage(grid, gridImagePath(host_.imageDirectory(), digit));
    host_.digitSaved(digit, grid, crop);
    return true;
}

} // namespace digitprep
