#pragma once

#include "decode/decodetarget.h"

class QIODevice;

namespace digitprep {

// Decodes the PNG file on device, read from position 0, into target through libpng, one row at
// a time: every bit depth and colour type, interlaced or not, as channel averages of the stored
// colours (alpha and gamma ignored; 16-bit channels scaled as a BMP's wider channels are, so
// 65535 reads 255), turned as an eXIf chunk before the pixels says (the target turns them).
// Only the chunks that hold pixels, and eXIf, are looked at: text, colour profiles and the other
// metadata are passed over unread, so their size costs no memory.
// Throws DecodeError with libpng's reason for data it cannot decode, std::bad_alloc when memory
// runs out.
void decodePng(QIODevice &device, DecodeTarget &target);

} // namespace digitprep
