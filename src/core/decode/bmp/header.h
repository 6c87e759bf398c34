#pragma once

#include <QRgb>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace digitprep {

// How a bitmap stores its pixels.
enum class BmpEncoding {
    Indexed, // 1, 2, 4 or 8 bits a pixel, each an index into the colour table
    Direct,  // 16, 24 or 32 bits a pixel, the channels picked out by bit masks
    Rle8,    // run-length encoded 8-bit indices
    Rle4,    // run-length encoded 4-bit indices
};

// What the headers of a bitmap say about its pixel data, after checking.
struct BmpLayout
{
    int width = 0;
    int height = 0;       // positive; the stored sign is in topDown
    bool topDown = false; // rows stored top row first, run-length coded ones too
    int bitsPerPixel = 0;
    BmpEncoding encoding = BmpEncoding::Indexed;
    std::array<std::uint32_t, 3> masks{}; // red, green, blue bits of a Direct pixel
    std::vector<QRgb> palette;            // at most 256 colours; alpha is not used
    std::int64_t pixelOffset = 0;         // where the pixel data starts in the file
    std::int64_t rowBytes = 0;            // the bytes holding one row's pixels
    std::int64_t stride = 0;              // rowBytes padded to a multiple of 4

    bool isCompressed() const { return encoding == BmpEncoding::Rle8 || encoding == BmpEncoding::Rle4; }

    // The bytes from the first row's start to the last row's last pixel: uncompressed data
    // may leave out the last row's padding.
    std::int64_t uncompressedBytes() const { return stride * (height - 1) + rowBytes; }
};

// How many leading bytes of a file parseBmpHeader needs at most: both headers, the colour
// masks and a full colour table.
constexpr std::int64_t kBmpHeadBytes = 2048;

// Reads and checks the headers at the start of a file of fileSize bytes; head holds its first
// min(fileSize, kBmpHeadBytes) bytes.
// Throws DecodeError when the data is not a BMP file, is a variant we do not
// decode (embedded JPEG or PNG, 64-bit pixels, Huffman or RLE24 compression), has a corrupt
// header, asks for more than kMaxDecodedBytes, or is shorter than its uncompressed pixel data.
// Nothing large is allocated before these checks have passed.
BmpLayout parseBmpHeader(const std::uint8_t *head, std::int64_t headSize, std::int64_t fileSize);

} // namespace digitprep
