#pragma once

#include "decode/decodetarget.h"

class QIODevice;

namespace digitprep {

// The most scans a progressive JPEG may have: an encoder needs a dozen; a thousand is what the
// library's own advice for untrusted files allows.
constexpr int kMaxJpegScans = 1000;

// The memory the library may use for the coefficients it keeps across the scans of a progressive
// (or multi-scan) JPEG: as much as the largest plane.
constexpr long kMaxJpegWorkingBytes = long(kMaxDecodedBytes / 4);

// Decodes the JPEG file on device, read from position 0, into target through libjpeg, a few rows
// at a time: grey, colour (YCbCr or RGB), CMYK and YCCK (Adobe's inverted form recognised),
// baseline or progressive, as channel averages of the decoded colours, turned as the first EXIF
// block's orientation says (the target turns them). APP1 markers are read a byte at a time, the
// first EXIF block kept; other markers but the ones that describe the pixels are passed over
// unread.
// Throws DecodeError with the library's reason for data it cannot decode, for a file that ends
// before its last row, for more than kMaxJpegScans scans, for scans that together would visit
// more than a fixed number of blocks (a file of a few megabytes can otherwise ask for hours of
// work) and for coefficients beyond kMaxJpegWorkingBytes; std::bad_alloc when memory runs out.
void decodeJpeg(QIODevice &device, DecodeTarget &target);

} // namespace digitprep
