#pragma once

#include "decode/decodetarget.h"
#include "decode/workingmemory.h"

#include <cstdint>

class QIODevice;

namespace digitprep {

// Decodes the BMP file on device, size bytes from its start, read from position 0, into target: the headers
// are checked once, and the pixel data, uncompressed rows or run-length codes, is then decoded
// straight into the plane, read through block (kept by the caller from one bitmap to the next).
// Throws DecodeError for a file that is not a readable BMP, std::bad_alloc when the plane does not
// fit in memory.
void decodeBmp(QIODevice &device, std::int64_t size, WorkingBuffer &block, DecodeTarget &target);

} // namespace digitprep
