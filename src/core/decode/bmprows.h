#pragma once

#include "decode/bmpblockreader.h"
#include "decode/bmpheader.h"
#include "decode/grayplane.h"
#include "decode/rowconsumer.h"

namespace digitprep {

// Decodes the uncompressed pixel data of layout from reader into plane, row by row, without
// building a colour image, and hands each row to rows as soon as it is finished. Throws Error
// when the data ends early.
void decodeUncompressedRows(const BmpLayout &layout, BmpBlockReader &reader, GrayPlane &plane,
                            RowConsumer &rows);

} // namespace digitprep
