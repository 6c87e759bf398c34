#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace bench {

enum class PixelDepth {
    Rgb24,    // three bytes a pixel
    Palette8, // one index a pixel into a two-colour palette
};

// Writes 0.bmp .. 9.bmp into directory: each a seven-segment digit in thick dark strokes on pure
// white, width x height pixels, rows bottom-up as most BMP files are stored. Rows are written
// straight to the file, so even a 6000 x 6000 set takes a moment. Returns the size of one file
// in bytes (all ten are the same size). Throws std::runtime_error when a file cannot be written.
std::int64_t writeDigitSet(const QString &directory, int width, int height, PixelDepth depth);

// The same digit, width x height pixels, as an 8-bit grey PNG file's bytes: the form data sets
// of scanned digits mostly come in.
QByteArray digitPng(int digit, int width, int height);

} // namespace bench
