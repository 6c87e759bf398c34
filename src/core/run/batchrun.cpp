#include "run/batchrun.h"

#include "base/counted.h"
#include "base/error.h"
#include "output/datafile.h"
#include "output/filereplace.h"
#include "output/gridfile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <new>

#include <unistd.h>

namespace digitprep {

void RunHost::digitSaved(int, const DigitSample &) {}

void RunHost::bitmapDone(const RunItem &, const BitmapOutcome &) {}

void RunHost::reportUnreadable(const QString &) {}

void RunHost::folderStarted(const QString &) {}

void RunHost::folderDone() {}

bool RunHost::stopRequested()
{
    return false;
}

bool RunHost::reportsWaitForUser() const
{
    return false;
}

QString digitLogLine(int digit)
{
    return QStringLiteral("-- %1 --").arg(digit);
}

void BatchRun::removeDataFile()
{
    dataFile_.reset();
    testFile_.reset();
    keptLines_ = 0;
    linesAppended_ = 0;
    testLines_ = 0;
    samples_ = 0;
    if (!testFilePath_.isEmpty())
        removeWriteTarget(testFilePath_, context_.written());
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
    host_.reportDataFileKept(QStringLiteral("%1 could not be deleted (%2); its %3 in front")
                                 .arg(dataFilePath_, reason, counted(lines, "line stays", "lines stay")));
}

DataFileAppender &BatchRun::dataFile()
{
    if (!dataFile_)
        dataFile_.emplace(dataFilePath_, context_.written());
    return *dataFile_;
}

DataFileAppender &BatchRun::testFile()
{
    if (!testFile_)
        testFile_.emplace(testFilePath_, context_.written());
    return *testFile_;
}

void BatchRun::run()
{
    removeDataFile();
    processFolder();
    finish();
}

void BatchRun::finish()
{
    if (dataFile_)
        dataFile_->close();
    if (testFile_)
        testFile_->close();
    // A run that held no sample out still leaves its held-out file, empty, as it leaves the
    // held-out arrays, so that what reads them finds a test set of none.
    else if (!testFilePath_.isEmpty())
        replaceFile(testFilePath_, QByteArray(), context_.written());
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
    item.picture = digitPicturePath(item.folder, digit, pictureCells_);
    WorkedItem worked = sampler_.work(std::move(item));
    return processBitmap(worked);
}

void BatchRun::processList(SampleSource &source)
{
    qint64 folder = -1;
    while (!source.atEnd() && !host_.stopRequested()) {
        const RunItem &item = source.nextItem();
        if (item.folderIndex != folder) {
            if (folder >= 0)
                host_.folderDone();
            folder = item.folderIndex;
            host_.folderStarted(item.folder);
        }
        if (!item.passedOver.isEmpty()) {
            passOver(source.take().item);
            continue;
        }
        if (!beginDigit(item.label))
            break;
        // The lines gathered so far go in before a wait rather than after it, so a slow bitmap
        // does not keep them out of the file.
        if ((dataFile_ || testFile_) && !source.nextReady())
            swapInLines();
        WorkedItem worked = source.take();
        processBitmap(worked);
    }
    if (folder >= 0)
        host_.folderDone();
}

void BatchRun::passOver(const RunItem &item)
{
    BitmapOutcome outcome;
    outcome.status = BitmapOutcome::Status::Skipped;
    outcome.reason = item.passedOver;
    host_.bitmapDone(item, outcome);
}

void BatchRun::swapInLines()
{
    if (dataFile_)
        dataFile_->swapIn();
    if (testFile_)
        testFile_->swapIn();
}

void BatchRun::linesOnDiskBeforeReport()
{
    if (host_.reportsWaitForUser())
        swapInLines();
}

void BatchRun::reportMissing(const RunItem &item)
{
    linesOnDiskBeforeReport();
    host_.reportMissing(item.source + QLatin1String(" NOT FOUND!"));
    BitmapOutcome outcome;
    outcome.status = BitmapOutcome::Status::Missing;
    host_.bitmapDone(item, outcome);
}

bool BatchRun::goesOnAfter(const RunItem &item, const Error &error)
{
    BitmapOutcome outcome;
    outcome.status = BitmapOutcome::Status::Failed;
    outcome.reason = error.reason();
    host_.bitmapDone(item, outcome);
    if (keepGoing_) {
        linesOnDiskBeforeReport();
        host_.reportUnreadable(error.message());
    }
    return keepGoing_;
}

void BatchRun::writeSample(const RunItem &item, const DigitSample &sample)
{
    dataFile().takeOverExisting();

    host_.appendLog(QStringLiteral("sx=%1").arg(sample.bounds.sx));
    host_.appendLog(QStringLiteral("sy=%1").arg(sample.bounds.sy));
    host_.appendLog(QStringLiteral("ex=%1").arg(sample.bounds.ex));
    host_.appendLog(QStringLiteral("ey=%1").arg(sample.bounds.ey));
    host_.appendLog(QStringLiteral("nw=%1").arg(sample.crop.nw));
    host_.appendLog(QStringLiteral("nh=%1").arg(sample.crop.nh));

    BitmapOutcome outcome;
    outcome.heldOut = item.heldOut && !testFilePath_.isEmpty();
    if (outcome.heldOut) {
        testFile().append(sampleLine(sample, item.label));
        outcome.line = ++testLines_;
    } else {
        dataFile().append(sampleLine(sample, item.label));
        outcome.line = keptLines_ + ++linesAppended_;
    }
    outcome.number = ++samples_;
    paper_.add(sample);
    outcome.sample = &sample;
    host_.bitmapDone(item, outcome);
}

bool BatchRun::processBitmap(WorkedItem &worked)
{
    const RunItem &item = worked.item;
    try {
        if (worked.readError)
            std::rethrow_exception(worked.readError);
    } catch (const Error &error) {
        if (!goesOnAfter(item, error))
            throw;
        return false;
    }
    if (!worked.sample) {
        reportMissing(item);
        return false;
    }
    writeSample(item, *worked.sample);
    // The data file is written first, so a failure to save the picture leaves the digit's line in it.
    if (worked.pictureError)
        std::rethrow_exception(worked.pictureError);
    if (!worked.pictureDone && !item.picture.isEmpty())
        saveGridImage(*worked.sample, item.picture, context_.written());
    // Named after the sample's number, known only now.
    if (item.numberedPicture)
        saveGridImage(*worked.sample, item.numberedPicture->path(samples_, item.label), context_.written());
    host_.digitSaved(item.label, *worked.sample);
    return true;
}

} // namespace digitprep
