#pragma once

#include "decode/bmp/blockreader.h"
#include "decode/bmp/header.h"
#include "decode/decodetarget.h"

namespace digitprep {

// Decodes the uncompressed pixel data of layout from reader into target (begun), row by row,
// without building a colour image, and hands each row on as soon as it is finished. Throws
// DecodeError when the data ends early.
void decodeUncompressedRows(const BmpLayout &layout, BmpBlockReader &reader, DecodeTarget &target);

} // namespace digitprep
