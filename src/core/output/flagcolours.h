#pragma once

#include <QRgb>

#include <cstdint>

namespace digitprep {

// The colour that marks flag index (qualityflag order) on the sheet and in the report.
QRgb flagColour(int index);

// Of the flags set in flags, the one whose colour a sample's frame takes: the label faults first
// (swapped, suspect), then copies, then the page faults (blank, full, tiny, edges); -1 for none.
int framingFlag(std::uint8_t flags);

} // namespace digitprep
