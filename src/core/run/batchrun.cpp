#include "run/batchrun.h"

#include "base/error.h"
#include "base/inputfile.h"
#include "output/datafile.h"
#include "output/gridfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>

#include <unistd.h>

namespace digitprep {

void RunHost::digitSaved(int, const DigitSample &) {}

bool RunHost::stopRequested()
{
    return false;
}

QString digitLogLine(int digit)
{
    return QStringLiteral("-- %1 --").arg(digit);
}

QString defaultImageDirectory()
{
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1String("/images");
    if (QFileInfo(beside).isDir())
        return beside;
    // An installed program finds its sample digits through the same relative way from its bin
    // folder to its share folder, wherever the prefix was put.
    const QString installed =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1String("/" DIGITPREP_INSTALLED_IMAGES));
    return QFileInfo(installed).isDir() ? installed : beside;
}

void BatchRun::removeDataFile()
{
    dataFile_.reset();
    if (!QFileInfo(kDataFileName).isFile())
        return;
    if (::unlink(QFile::encodeName(kDataFileName).constData()) == 0) {
        // The delete is made durable with the run's files, also when the run writes none.
        context_.written().noteFileSystem(kDataFileName);
        return;
    }
    const QString reason = systemReason(errno);
    qsizetype lines = 0;
    try {
        lines = readDataFile(kDataFileName).size();
    } catch (const Error &) {
        return;
    }
    host_.reportDataFileKept(QStringLiteral("%1 could not be deleted (%2); its %3 lines stay in front")
                                 .arg(kDataFileName, reason)
                                 .arg(lines));
}

DigitSample BatchRun::sampleOf(const QString &source, int fd)
{
    if (ahead_) {
        // A sample worked out ahead needs the file found here no more.
        auto closeFile = qScopeGuard([fd] { ::close(fd); });
        if (std::optional<DigitSample> sample = ahead_->take(source))
            return *sample;
        closeFile.dismiss();
    }
    return sampler_.sampleOpenFile(fd, source);
}

DataFileAppender &BatchRun::dataFile()
{
    if (!dataFile_)
        dataFile_.emplace(kDataFileName, context_.written());
    return *dataFile_;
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

bool BatchRun::beginDigit(int digit)
{
    host_.appendLog(digitLogLine(digit));
    host_.showAndReact();
    // A request to stop can only come in while the events are let through, and it was made while
    // the digit before was at work; this digit is not started.
    return !host_.stopRequested();
}

bool BatchRun::ProcessDigit(int digit)
{
    if (!beginDigit(digit))
        return false;
    // The directory can change only while events are let through, so both paths are built from
    // what it holds now.
    RunItem item;
    item.folder = host_.imageDirectory();
    item.label = digit;
    item.source = digitSourcePath(item.folder, digit, inputSuffix_);
    item.picture = digitPicturePath(item.folder, digit);
    return processBitmap(item);
}

bool BatchRun::processItem(const RunItem &item)
{
    return beginDigit(item.label) && processBitmap(item);
}

bool BatchRun::processBitmap(const RunItem &item)
{
    const int digit = item.label;
    // The bitmap is read through the descriptor its lookup opened, not looked up a second time.
    const QString &source = item.source;
    const int fd = openInputFile(source);
    if (fd < 0) {
        if (ahead_)
            ahead_->skip();
        host_.reportMissing(source + QLatin1String(" NOT FOUND!"));
        return false;
    }

    const DigitSample sample = sampleOf(source, fd);
    dataFile().takeOverExisting();

    host_.appendLog(QStringLiteral("sx=%1").arg(sample.bounds.sx));
    host_.appendLog(QStringLiteral("sy=%1").arg(sample.bounds.sy));
    host_.appendLog(QStringLiteral("ex=%1").arg(sample.bounds.ex));
    host_.appendLog(QStringLiteral("ey=%1").arg(sample.bounds.ey));
    host_.appendLog(QStringLiteral("nw=%1").arg(sample.crop.nw));
    host_.appendLog(QStringLiteral("nh=%1").arg(sample.crop.nh));

    dataFile().append(sampleLine(sample.grid, digit));

    // The data file is written first, so a failure here leaves the digit's line in it.
    saveGridImage(sample.grid, item.picture, context_.written());
    host_.digitSaved(digit, sample);
    return true;
}

} // namespace digitprep
