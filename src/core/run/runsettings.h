#pragma once

#include "output/datafile.h"
#include "run/runlist.h"
#include "sample/digitsample.h"

#include <QString>

namespace digitprep {

// What a run may be asked beyond the "Begin" button's defaults.
struct RunSettings
{
    SampleSettings sample;
    // Digit d is read from DIR/d + inputSuffix; what the file holds is decided by its content.
    QString inputSuffix = kDefaultInputSuffix;
    // Where the data file goes, relative to the current directory.
    QString dataFile = kDataFileName;
    // Whether a bitmap that cannot be read is passed over, not the end of the run.
    bool keepGoing = false;
    // Where the samples held out for testing (RunItem::heldOut) go; empty for the data file.
    QString testDataFile = {};
};

} // namespace digitprep
