#pragma once

#include "decode/decodetarget.h"

#include <cstdint>

class QIODevice;

namespace digitprep {

// The largest strip or tile decoded whole, in bytes as libtiff hands it over: larger strips are
// decoded a row at a time, larger tiles are refused.
constexpr std::int64_t kMaxTiffBandBytes = std::int64_t(64) << 20;

// Decodes the first image of the TIFF file (classic or BigTIFF) on device, size bytes read from
// position 0, into target through libtiff: a strip or a row of tiles at a time, in any
// compression libtiff decodes. Grey (either polarity), palette, RGB, CMYK, L*a*b* (its lightness
// as the grey) and YCbCr (through libjpeg in JPEG compression, otherwise through libtiff's RGBA
// interface, old-style JPEG among it), in contiguous or separate planes, of 1 to 16 or 32 bits a
// sample, unsigned or signed (negative values black, the positive range scaled; 32-bit floats
// read 0 to 1), as channel averages: alpha is ignored, except that colours stored
// premultiplied by it are divided by it first. The Orientation tag goes to the target. Later
// images in the file are never read.
// Throws DecodeError with our reason for a variant we do not read, for rows that need more than
// kMaxDecodedBytes or more uncompressed bytes than the file holds, and for tiles beyond
// kMaxTiffBandBytes, all before anything is allocated; libtiff's reason for data it cannot
// decode; std::bad_alloc when memory runs out.
void decodeTiff(QIODevice &device, std::int64_t size, DecodeTarget &target);

} // namespace digitprep
