#pragma once

#include <array>
#include <cstdint>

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

} // namespace digitprep
