#pragma once

#include "decode/bmp/header.h"
#include "decode/channellevels.h"
#include "decode/rowkernels.h"

#include <QRgb>

#include <array>
#include <cstdint>
#include <vector>

namespace digitprep {

// The averages of a colour table's entries, indexed by pixel value; the indices beyond the
// table read as black.
IndexAverages indexAverages(const QRgb *colours, std::size_t count);

// Turns stored pixels of an uncompressed bitmap (Indexed or Direct) into channel averages. The
// other formats' readers use it too for rows laid out as a BMP's are: indices of up to 8 bits,
// 8-bit grey as a grey ramp, 8-bit RGB (the average does not care for the order) and RGBA as a
// 32-bit pixel whose fourth byte is not looked at.
class RowConverter
{
public:
    explicit RowConverter(const BmpLayout &layout);

    // Converts count pixels from src into dst; src starts on a byte boundary, which for fewer
    // than 8 bits a pixel means at a pixel whose index is a multiple of 8 / bitsPerPixel.
    void convert(const std::uint8_t *src, std::uint8_t *dst, int count) const;

private:
    enum class Kind { Packed, Bytes, Copied, SmallTable, BytePairs, Words, Bgr, Bgrx, Masked };

    struct Channel
    {
        std::uint32_t mask = 0;
        int shift = 0;
        int bits = 0;
    };

    Kind kind_;
    int bitsPerPixel_;
    bool avx2_; // the AVX2 kernels, chosen when the converter is made
    IndexAverages indexAverages_{};
    std::vector<std::uint8_t> packedAverages_; // every byte of 1-, 2- or 4-bit indices
    std::vector<std::uint8_t> wordAverages_;   // all 65536 values of a 16-bit pixel
    std::vector<std::uint16_t> pairAverages_;  // all 65536 pairs of 8-bit indices
    std::array<Channel, 3> channels_{};
};

// The converter of rows of one byte a channel: three colours a pixel in any order (their sum does
// not depend on it), or four bytes a pixel, the fourth no colour.
RowConverter byteColourConverter(int bytesPerPixel);

// The converter of rows of indices of bits bits each (1, 2, 4 or 8) into a table of levels, one
// per index; an index beyond the table reads as black. width and height are the picture's, by
// which the converter chooses its tables.
RowConverter levelTableConverter(const std::vector<std::uint8_t> &levels, int bits, int width, int height);

} // namespace digitprep
