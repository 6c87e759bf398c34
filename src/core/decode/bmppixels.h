#pragma once

#include "decode/bmpheader.h"

#include <QRgb>

#include <array>
#include <cstdint>
#include <vector>

namespace digitprep {

// (R + G + B) div 3 for a channel sum of 0 to 765. 0x5556 / 2^16 exceeds 1/3 by less than
// 1 / 98304, too little to carry any such sum past the next multiple of 3, so the multiply and
// shift give the exact quotient; in 16-bit lanes it is the high half of one multiply, which the
// vectoriser uses.
constexpr std::uint8_t channelAverage(std::uint16_t sum)
{
    return std::uint8_t((std::uint32_t(sum) * 0x5556u) >> 16);
}

// The channel average of a CMYK pixel, each ink from 0 (none) to 255: each colour is what its
// ink and the black ink leave of white, rounded to the nearest level.
constexpr std::uint8_t cmykAverage(int cyan, int magenta, int yellow, int black)
{
    const int white = 255 - black;
    const auto left = [white](int ink) { return ((255 - ink) * white + 127) / 255; };
    return channelAverage(std::uint16_t(left(cyan) + left(magenta) + left(yellow)));
}

// The averages of a colour table's entries, indexed by pixel value; the indices beyond the
// table read as black.
using IndexAverages = std::array<std::uint8_t, 256>;
IndexAverages indexAverages(const QRgb *colours, std::size_t count);

// dst[i] = averages[src[i]] for count pixels.
void mapIndices(const std::uint8_t *src, std::uint8_t *dst, int count, const IndexAverages &averages);

// A channel of `bits` bits (0 to 32) scaled to 0..255, so its maximum reads as 255. Inline, so
// that a caller with a fixed width divides by a constant.
constexpr std::uint8_t expandChannel(std::uint32_t value, int bits)
{
    if (bits == 0)
        return 0;
    if (bits == 8)
        return std::uint8_t(value);
    const std::uint64_t maximum = (std::uint64_t(1) << bits) - 1;
    return std::uint8_t((std::uint64_t(value) * 255 + maximum / 2) / maximum);
}

// expandChannel(value, 16) for every 16-bit value: wide channels are looked up, not divided.
constexpr std::array<std::uint8_t, 65536> sixteenBitLevelTable()
{
    std::array<std::uint8_t, 65536> table{};
    for (std::uint32_t value = 0; value < table.size(); ++value)
        table[value] = expandChannel(value, 16);
    return table;
}
inline constexpr std::array<std::uint8_t, 65536> kSixteenBitLevels = sixteenBitLevelTable();

// Turns stored pixels of an uncompressed bitmap (Indexed or Direct) into channel averages. The
// other formats' readers use it too for rows laid out as a BMP's are: indices of up to 8 bits,
// 8-bit grey as a grey ramp, 8-bit RGB (the average does not care for the order) and RGBA as a
// 32-bit pixel whose fourth byte is not looked at.
class BmpPixelConverter
{
public:
    explicit BmpPixelConverter(const BmpLayout &layout);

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
    IndexAverages indexAverages_{};
    std::vector<std::uint8_t> packedAverages_; // every byte of 1-, 2- or 4-bit indices
    std::vector<std::uint8_t> wordAverages_;   // all 65536 values of a 16-bit pixel
    std::vector<std::uint16_t> pairAverages_;  // all 65536 pairs of 8-bit indices
    std::array<Channel, 3> channels_{};
};

// The converter of rows of one byte a channel: three colours a pixel in any order (their sum does
// not depend on it), or four bytes a pixel, the fourth no colour.
BmpPixelConverter byteColourConverter(int bytesPerPixel);

// The converter of rows of indices of bits bits each (1, 2, 4 or 8) into a table of levels, one
// per index; an index beyond the table reads as black. width and height are the picture's, by
// which the converter chooses its tables.
BmpPixelConverter levelTableConverter(const std::vector<std::uint8_t> &levels, int bits, int width,
                                      int height);

} // namespace digitprep
