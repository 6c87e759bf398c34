#pragma once

#include "bmp/bmpdecoder.h"
#include "bmp/grayplane.h"
#include "sample/bounds.h"
#include "sample/sample.h"

#include <QString>

namespace digitprep {

// What the per-digit work finds for one bitmap: everything the run logs and writes for it.
struct DigitSample
{
    Bounds bounds;
    CropSize crop;
    Grid grid;
};

// The crop of plane at bounds, binarised and reduced to its grid. bounds must be those
// FindBounds(plane) gives.
DigitSample sampleFromPlane(const GrayPlane &plane, const Bounds &bounds);

// Decodes bitmap files and reduces each to its sample, keeping the decoder's block and the plane
// from one file to the next, so a large bitmap's memory is allocated and paged in once. Writes no
// file and calls nothing outside itself, so one sampler per thread may run at once.
class DigitSampler
{
public:
    // Throws Error "cannot read PATH: REASON" as BitmapFileDecoder::decode does.
    DigitSample sampleFile(const QString &path);

private:
    BitmapFileDecoder decoder_;
    GrayPlane plane_;
};

} // namespace digitprep
