#include "run/batchrun.h"

#include "base/error.h"
#include "base/inputfile.h"
#include "output/datafile.h"
#include "output/gridfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>

#include <unistd.h>

namespace digitprep {

void RunHost::digitSaved(int, const DigitSample &) {}

void RunHost::bitmapDone(const RunItem &, const BitmapOutcome &) {}

void RunHost::reportUnreadable(const QString &) {}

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
    return QCoreApplication::applicationDirPath() + QLatin1String("/images");
}

void BatchRun::removeDataFile()
{
    dataFile_.reset();
    keptLines_ = 0;
    linesAppended_ = 0;
    if (!QFileInfo(dataFilePath_).isFile())
        return;
    if (::unlink(QFile::encodeName(dataFilePath_).constData()) == 0) {
        // The delete is made durable with the run's files, also when the run writes none.
        context_.written().noteFileSystem(dataFilePath_);
        return;
    }
    const QString reason = systemReason(errno);
    qsizetype lines = 0;
    try {
        lines = readDataFile(dataFilePath_).size();
    } catch (const Error &) {
        return;
    }
    keptLines_ = lines;
    host_.reportDataFileKept(QStringLiteral("%1 could not be deleted (%2); its %3 lines stay in front")
                                 .arg(dataFilePath_, reason)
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
        dataFile_.emplace(dataFilePath_, context_.written());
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

bool BatchRun::goesOnAfter(const RunItem &item, const Error &error)
{
    BitmapOutcome outcome;
    outcome.status = BitmapOutcome::Status::Failed;
    outcome.reason = error.reason();
    host_.bitmapDone(item, outcome);
    if (keepGoing_)
        host_.reportUnreadable(error.message());
    return keepGoing_;
}

bool BatchRun::processBitmap(const RunItem &item)
{
    const int digit = item.label;
    // The bitmap is read through the descriptor its lookup opened, not looked up a second time.
    const QString &source = item.source;
    int fd = -1;
    try {
        fd = openInputFile(source);
    } catch (const Error &error) {
        if (ahead_)
            ahead_->skip();
        if (!goesOnAfter(item, error))
            throw;
        return false;
    }
    if (fd < 0) {
        if (ahead_)
            ahead_->skip();
        host_.reportMissing(source + QLatin1String(" NOT FOUND!"));
        BitmapOutcome outcome;
        outcome.status = BitmapOutcome::Status::Missing;
        host_.bitmapDone(item, outcome);
        return false;
    }

    DigitSample sample;
    try {
        sample = sampleOf(source, fd);
    } catch (const Error &error) {
        if (!goesOnAfter(item, error))
            throw;
        return false;
    }
    dataFile().takeOverExisting();

    host_.appendLog(QStringLiteral("sx=%1").arg(sample.bounds.sx));
    host_.appendLog(QStringLiteral("sy=%1").arg(sample.bounds.sy));
    host_.appendLog(QStringLiteral("ex=%1").arg(sample.bounds.ex));
    host_.appendLog(QStringLiteral("ey=%1").arg(sample.bounds.ey));
    host_.appendLog(QStringLiteral("nw=%1").arg(sample.crop.nw));
    host_.appendLog(QStringLiteral("nh=%1").arg(sample.crop.nh));

    dataFile().append(sampleLine(sample.grid, digit));
    ++linesAppended_;
    BitmapOutcome outcome;
    outcome.line = keptLines_ + linesAppended_;
    outcome.sample = &sample;
    host_.bitmapDone(item, outcome);

    // The data file is written first, so a failure here leaves the digit's line in it.
    if (!item.picture.isEmpty())
        saveGridImage(sample.grid, item.picture, context_.written());
    host_.digitSaved(digit, sample);
    return true;
}

} // namespace digitprep
