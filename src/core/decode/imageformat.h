#pragma once

#include "decode/grayplane.h"

#include <QString>

#include <cstdint>

class QIODevice;

namespace digitprep {

// Decodes the device's PNG, JPEG or TIFF content through Qt's reader for that format into plane,
// as channel averages of the stored colour (alpha ignored; 16-bit channels scaled to 0..255 the
// way a BMP's wider channels are, so 65535 reads 255).
// A multi-page TIFF gives its first page; the others are not read. Returns false, having read
// nothing, when the content is a BMP file, which the BMP reader then decodes.
// Throws Error "cannot read NAME: REASON" for content of any other kind ("not a BMP, PNG, JPEG or
// TIFF file"), for a size beyond kMaxDecodedBytes (before the pixels are allocated), and for data
// Qt's reader cannot decode, with its reason. size is the device's size in bytes.
bool decodeOtherImageFormat(QIODevice &device, std::int64_t size, const QString &name,
                            GrayPlane &plane);

} // namespace digitprep
