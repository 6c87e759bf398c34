#include "sample/digitsample.h"

namespace digitprep {

DigitSample sampleFromPlane(const GrayPlane &plane, const Bounds &bounds)
{
    // The crop runs from the first ink column and row up to, but not including, the last ones.
    const CropSize crop = cropSize(bounds);
    return {bounds, crop, reduceCrop(plane, bounds.sx, bounds.sy, crop.nw, crop.nh)};
}

DigitSample DigitSampler::sampleFile(const QString &path)
{
    // The ink bounds are gathered while the rows are decoded, each row still in the cache.
    InkBoundsCollector ink;
    decoder_.decode(path, plane_, &ink);
    return sampleFromPlane(plane_, ink.bounds());
}

} // namespace digitprep
