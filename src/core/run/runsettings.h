#pragma once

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
};

} // namespace digitprep
