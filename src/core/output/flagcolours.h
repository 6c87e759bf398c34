#pragma once

#include "quality/qualityrecord.h"

#include <QRgb>

#include <cstdint>

namespace digitprep {

// The colour that marks flag index (qualityflag order) on the sheet and in the report.
QRgb flagColour(int index);

// The flag indexes from the most telling: the label faults (swapped, suspect), then copies, then
// the page faults (blank, full, tiny, edges).
extern const int kFlagsByWeight[qualityflag::kCount];

// Of the flags set in flags, the most telling (kFlagsByWeight), whose colour a sample's frame
// takes; -1 for none.
int framingFlag(std::uint8_t flags);

} // namespace digitprep
