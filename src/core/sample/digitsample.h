#pragma once

#include "decode/bitmapdecoder.h"
#include "decode/grayplane.h"
#include "sample/bounds.h"
#include "sample/cellgrid.h"
#include "sample/inkthreshold.h"
#include "sample/picturehash.h"
#include "sample/sample.h"

#include <QString>

#include <cstdint>

namespace digitprep {

// What the per-digit work finds for one bitmap: everything the run logs and writes for it.
struct DigitSample
{
    Bounds bounds;
    CropSize crop;
    // The default 16 x 16 cells of ink or background, whatever shape the outputs are written in.
    Grid grid;
    // The grid in the shape the settings ask for, which the outputs write in place of grid; no
    // cells for the default shape.
    CellGrid cells;
    // The level below which a pixel counted as ink for the bounds: the one asked for, or the one
    // chosen for this bitmap.
    int inkThreshold = kNotWhiteThreshold;
    // Whether the ink reached all four edges of the picture: on paper that is not white, the
    // whole page counts as ink and the crop is the page.
    bool inkOnEveryEdge = false;
    // With SampleSettings::hashPicture, pictureHash() of the decoded picture; else 0.
    std::uint64_t pictureHash = 0;
};

// How the per-digit work treats every bitmap.
struct SampleSettings
{
    InkThreshold ink;
    GridShape shape;
    // Whether each sample carries the hash of its decoded picture, for finding copies.
    bool hashPicture = false;
};

// The crop of plane at bounds, binarised and reduced to its grid, and to its cells when shape is
// not the default. bounds must be those FindBounds(plane, inkThreshold) gives.
DigitSample sampleFromPlane(const GrayPlane &plane, const Bounds &bounds,
                            int inkThreshold = kNotWhiteThreshold, const GridShape &shape = {});

// The sample's line in the data file: its cells' fields in the shape they were made in, then the
// one-hot label of digit.
QString sampleLine(const DigitSample &sample, int digit);

// Decodes bitmap files and reduces each to its sample, keeping the decoder's block and the plane
// from one file to the next, so a large bitmap's memory is allocated and paged in once. Writes no
// file and calls nothing outside itself, so one sampler per thread may run at once.
class DigitSampler
{
public:
    explicit DigitSampler(const SampleSettings &settings = {}) : settings_(settings) {}

    // Throws Error "cannot read PATH: REASON" as BitmapFileDecoder::decode does.
    DigitSample sampleFile(const QString &path);

    // The same for fd, open for reading on path as openInputFile gives it; fd is closed in every
    // case.
    DigitSample sampleOpenFile(int fd, const QString &path);

    // The same for the whole content of the file at path, read already: a small bitmap is read
    // in one go rather than through the decoder's reads.
    DigitSample sampleBytes(const QByteArray &bytes, const QString &path);

    // Gives back the memory kept for the next bitmap, the plane above all: for a sampler that
    // has just made the sample of a large bitmap and may wait long for the next.
    void release()
    {
        plane_.release();
        decoder_.release();
    }

private:
    // The sample of what decode(plane, rows) decodes, rows gathering what the settings need.
    template<typename Decode>
    DigitSample sampleDecoded(Decode decode);
    template<typename Decode>
    DigitSample sampleDecodedPlane(Decode decode);

    SampleSettings settings_;
    BitmapFileDecoder decoder_;
    GrayPlane plane_;
};

} // namespace digitprep
