#pragma once

#include <cstddef>
#include <cstdint>

namespace digitprep {

class GrayPlane;

// How stored rows are turned to show the picture, numbered as the TIFF Orientation tag and EXIF
// number them: where the first stored row and the first stored column are shown.
enum class Orientation {
    AsStored = 1,             // first row at the top, first column on the left
    Mirrored = 2,             // top, right
    HalfTurn = 3,             // bottom, right
    UpsideDown = 4,           // bottom, left
    Transposed = 5,           // rows shown as columns: first row on the left, first column at the top
    QuarterClockwise = 6,     // first row on the right, first column at the top
    Transverse = 7,           // first row on the right, first column at the bottom
    QuarterAnticlockwise = 8, // first row on the left, first column at the bottom
};

// The orientation a tag value names; a value outside 1 to 8 reads as stored.
Orientation orientationFromTag(std::uint32_t value);

// Whether the picture as shown is the stored one with rows and columns swapped (5 to 8): a
// W x H file shows H x W pixels.
constexpr bool swapsAxes(Orientation orientation)
{
    return int(orientation) >= int(Orientation::Transposed);
}

// The orientation an EXIF block gives (a TIFF header and its first directory, as a JPEG's APP1
// marker holds it after "Exif\0\0" and a PNG's eXIf chunk holds it as it is). A block without the
// tag, or one too broken to read it from, reads as stored.
Orientation exifOrientation(const std::uint8_t *data, std::size_t size);

// Turns plane, decoded as stored, in place, for an orientation that keeps the axes (1 to 4).
void turnInPlace(GrayPlane &plane, Orientation orientation);

// Writes the width x height pixels of stored (rows of width bytes) into plane, sized height x
// width by the caller, as an orientation that swaps the axes (5 to 8) shows them.
void turnAcross(const std::uint8_t *stored, int width, int height, Orientation orientation, GrayPlane &plane);

} // namespace digitprep
