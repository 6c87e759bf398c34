#pragma once

#include "bmp/bmpheader.h"
#include "bmp/grayplane.h"

#include <QString>

#include <cstdint>

class QIODevice;

namespace digitprep {

// Decodes the run-length encoded pixel data of a bitmap of fileSize bytes, whose headers gave
// layout, from a device positioned at the start of that data into plane. The codes are checked
// to reach the end of the bitmap, then Qt's reader decodes them behind standard headers, since
// it knows only some of the header sizes we read. Both read the device as far as they need, in
// blocks, so whatever follows the codes costs no memory. Throws Error "cannot read NAME: REASON" when
// the device fails, when the data ends before the bitmap is complete (in a code, or before the
// last row without an end-of-bitmap code), or when Qt cannot decode it.
void decodeRunLengthBitmap(QIODevice &device, std::int64_t fileSize, const BmpLayout &layout,
                           const QString &name, GrayPlane &plane);

} // namespace digitprep
