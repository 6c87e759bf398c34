#pragma once

#include "decode/bmp/header.h"
#include "decode/decodetarget.h"
#include "decode/workingmemory.h"

#include <cstdint>

class QIODevice;

namespace digitprep {

// Decodes the run-length coded pixel data of a bitmap of fileSize bytes, whose headers gave
// layout, from a device positioned at the start of that data straight into target, reading it
// through block (kept by the caller from one bitmap to the next). Pixels the codes skip read as
// palette colour 0. The codes are read twice, first to check that they reach the end of the
// bitmap, so the target is begun only for complete data; its rows are handed on at the end.
// Throws DecodeError when the device fails, when the data ends before the
// bitmap is complete (in a code, or before the last row without an end-of-bitmap code), or when
// it holds more codes than the bitmap's pixels can use; std::bad_alloc when the plane does not
// fit in memory.
void decodeRunLengthBitmap(QIODevice &device, std::int64_t fileSize, const BmpLayout &layout,
                           WorkingBuffer &block, DecodeTarget &target);

} // namespace digitprep
