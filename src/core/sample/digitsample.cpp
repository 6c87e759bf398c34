#include "sample/digitsample.h"

#include "base/inputfile.h"
#include "sample/normalise.h"

namespace digitprep {

namespace {

CellGrid shapedCells(const GrayPlane &plane, const Bounds &bounds, const CropSize &crop,
                     const GridShape &shape)
{
    if (shape.isDefault())
        return CellGrid();
    if (shape.normalise)
        return normaliseCropToCells(plane, bounds.sx, bounds.sy, crop.nw, crop.nh, shape.cells, shape.grey);
    return reduceCropToCells(plane, bounds.sx, bounds.sy, crop.nw, crop.nh, shape.cells, shape.grey);
}

} // namespace

DigitSample sampleFromPlane(const GrayPlane &plane, const Bounds &bounds, int inkThreshold,
                            const GridShape &shape)
{
    // The crop runs from the first ink column and row up to, but not including, the last ones.
    const CropSize crop = cropSize(bounds);
    const bool inkOnEveryEdge = plane.width() > 0 && plane.height() > 0 && bounds.sx == 0 && bounds.sy == 0
                                && bounds.ex == plane.width() - 1 && bounds.ey == plane.height() - 1;
    return {bounds,
            crop,
            reduceCrop(plane, bounds.sx, bounds.sy, crop.nw, crop.nh),
            shapedCells(plane, bounds, crop, shape),
            inkThreshold,
            inkOnEveryEdge};
}

QString sampleLine(const DigitSample &sample, int digit)
{
    if (sample.cells.isEmpty())
        return sampleLine(sample.grid, digit);
    return cellGridText(sample.cells) + labelText(digit);
}

DigitSample DigitSampler::sampleFile(const QString &path)
{
    return sampleOpenFile(openExistingInputFile(path), path);
}

template<typename Decode>
DigitSample DigitSampler::sampleDecoded(Decode decode)
{
    DigitSample sample = sampleDecodedPlane(decode);
    if (settings_.hashPicture)
        sample.pictureHash = pictureHash(plane_);
    return sample;
}

template<typename Decode>
DigitSample DigitSampler::sampleDecodedPlane(Decode decode)
{
    if (settings_.ink.automatic) {
        // The level depends on every pixel, so the bounds can only be looked for in the plane.
        HistogramCollector histogram;
        decode(plane_, &histogram);
        const int threshold = otsuThreshold(histogram.histogram());
        return sampleFromPlane(plane_, FindBounds(plane_, threshold), threshold, settings_.shape);
    }
    // The ink bounds are gathered while the rows are decoded, each row still in the cache.
    InkBoundsCollector ink(settings_.ink.level);
    decode(plane_, &ink);
    return sampleFromPlane(plane_, ink.bounds(), settings_.ink.level, settings_.shape);
}

DigitSample DigitSampler::sampleOpenFile(int fd, const QString &path)
{
    return sampleDecoded(
        [&](GrayPlane &plane, RowConsumer *rows) { decoder_.decodeOpenFile(fd, path, plane, rows); });
}

DigitSample DigitSampler::sampleBytes(const QByteArray &bytes, const QString &path)
{
    return sampleDecoded(
        [&](GrayPlane &plane, RowConsumer *rows) { decoder_.decodeBytes(bytes, path, plane, rows); });
}

} // namespace digitprep
