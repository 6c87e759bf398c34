/*
 * Turns stored bitmap pixels into one gray byte each, the average of their three channels. The
 * converter's constructor picks a kind from the layout once and builds the tables that kind needs;
 * convert then only reads them, so a row can be handed over whole or in pieces that start on a
 * byte boundary. Indexed and 16-bit pixels are looked up, 24-bit and plain 32-bit ones summed
 * straight from their bytes, and other masks expanded channel by channel.
 */
#include "bmppixels.h"

#include <QtAlgorithms>

#include <cstring>

namespace digitprep {

namespace {

// Alpha is dropped. The sum is at most 3 * 255 = 765, so it needs more than a byte but fits 16
// bits.
std::uint16_t rgbSum(QRgb colour)
{
    return std::uint16_t(qRed(colour) + qGreen(colour) + qBlue(colour));
}

// With these masks the channels are the three low bytes of a pixel stored low byte first, so they
// can be summed without shifting.
constexpr std::array<std::uint32_t, 3> kBgrxMasks = {0xFF0000, 0x00FF00, 0x0000FF};

// The loops over 3- and 4-byte pixels vectorise only with the wider shuffles of AVX2; on x86-64
// they are built twice and the processor's kind picks one when the program loads.
#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define DIGITPREP_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef DIGITPREP_VECTOR_CLONES
#define DIGITPREP_VECTOR_CLONES
#endif

// The order of the channels does not matter to their sum; with four bytes per pixel the last one
// is passed over.
template<int BytesPerPixel>
inline void averageColourPixels(const std::uint8_t *src, std::uint8_t *dst, int count)
{
    for (int i = 0; i < count; ++i) {
        const std::uint8_t *pixel = src + BytesPerPixel * i;
        dst[i] = channelAverage(std::uint16_t(pixel[0] + pixel[1] + pixel[2]));
    }
}

// Not templates themselves: not every compiler builds clones of a template.
DIGITPREP_VECTOR_CLONES void averageBgrPixels(const std::uint8_t *src, std::uint8_t *dst, int count)
{
    averageColourPixels<3>(src, dst, count);
}

DIGITPREP_VECTOR_CLONES void averageBgrxPixels(const std::uint8_t *src, std::uint8_t *dst, int count)
{
    averageColourPixels<4>(src, dst, count);
}

} // namespace

IndexAverages indexAverages(const QRgb *colours, std::size_t count)
{
    // Starts at zero, so an index beyond the colour table reads as black instead of leaving the
    // array.
    IndexAverages averages{};
    for (std::size_t i = 0; i < count && i < averages.size(); ++i)
        averages[i] = channelAverage(rgbSum(colours[i]));
    return averages;
}

void mapIndices(const std::uint8_t *src, std::uint8_t *dst, int count,
                const IndexAverages &averages)
{
    // Eight indices are loaded and eight averages stored as one word each: a third less time
    // than a load and a store per pixel.
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t indices;
        std::memcpy(&indices, src + i, sizeof indices);
        std::uint64_t values = 0;
        // The same shift takes index k out and puts its average back, so each result lands in its
        // pixel's place whatever the processor's byte order.
        for (int k = 0; k < 8; ++k)
            values |= std::uint64_t(averages[(indices >> (8 * k)) & 0xFF]) << (8 * k);
        std::memcpy(dst + i, &values, sizeof values);
    }
    for (; i < count; ++i)
        dst[i] = averages[src[i]];
}

std::uint8_t expandChannel(std::uint32_t value, int bits)
{
    // Without this an absent channel would divide by a maximum of 0.
    if (bits == 0)
        return 0;
    if (bits == 8)
        return std::uint8_t(value);
    const std::uint64_t maximum = (std::uint64_t(1) << bits) - 1;
    // Half the maximum is added to round to the nearest: 16 in 5 bits gives (4080 + 15) / 31 =
    // 132. The product is taken in 64 bits because a wide channel times 255 overflows 32.
    return std::uint8_t((std::uint64_t(value) * 255 + maximum / 2) / maximum);
}

BmpPixelConverter::BmpPixelConverter(const BmpLayout &layout)
    : bitsPerPixel_(layout.bitsPerPixel)
{
    for (std::size_t c = 0; c < channels_.size(); ++c) {
        const std::uint32_t mask = layout.masks[c];
        // An empty mask has no lowest set bit to count to, so its shift is set to 0; with 0 bits
        // the channel then adds nothing.
        channels_[c] = {mask, mask ? int(qCountTrailingZeroBits(mask)) : 0,
                        int(qPopulationCount(mask))};
    }
    if (layout.encoding != BmpEncoding::Direct) {
        kind_ = layout.bitsPerPixel == 8 ? Kind::Bytes : Kind::Packed;
        indexAverages_ = indexAverages(layout.palette.data(), layout.palette.size());
    } else if (layout.bitsPerPixel == 24) {
        kind_ = Kind::Bgr;
    } else if (layout.bitsPerPixel == 32 && layout.masks == kBgrxMasks) {
        kind_ = Kind::Bgrx;
    } else if (layout.bitsPerPixel == 16) {
        // A table over every 16-bit value costs less than one small bitmap's pixels.
        kind_ = Kind::Words;
        std::array<std::vector<std::uint8_t>, 3> expanded;
        for (std::size_t c = 0; c < channels_.size(); ++c) {
            const Channel &channel = channels_[c];
            // One entry for each value the shifted mask can give: 0x07E0 shifted by 5 is 63, hence
            // 64 entries. An empty mask keeps a single entry, 0.
            expanded[c].resize((std::size_t(channel.mask) >> channel.shift) + 1);
            for (std::uint32_t value = 0; value < expanded[c].size(); ++value)
                expanded[c][value] = expandChannel(value, channel.bits);
        }
        wordAverages_.resize(1 << 16);
        for (std::uint32_t word = 0; word < wordAverages_.size(); ++word) {
            std::uint16_t sum = 0;
            for (std::size_t c = 0; c < channels_.size(); ++c)
                sum += expanded[c][(word & channels_[c].mask) >> channels_[c].shift];
            wordAverages_[word] = channelAverage(sum);
        }
    } else {
        kind_ = Kind::Masked;
    }
}

void BmpPixelConverter::convert(const std::uint8_t *src, std::uint8_t *dst, int count) const
{
    switch (kind_) {
    case Kind::Packed: {
        const int bits = bitsPerPixel_;
        const unsigned indexMask = (1u << bits) - 1;
        for (int i = 0; i < count; ++i) {
            const int bit = i * bits;
            // The leftmost pixel sits in the highest bits: at 4 bits pixel 0 is shifted by 4 and
            // pixel 1 by 0; at 1 bit pixel 10 is in byte 1, shifted by 5.
            const int shift = 8 - bits - bit % 8;
            dst[i] = indexAverages_[(src[bit / 8] >> shift) & indexMask];
        }
        break;
    }
    case Kind::Bytes:
        mapIndices(src, dst, count, indexAverages_);
        break;
    case Kind::Words:
        for (int i = 0; i < count; ++i)
            dst[i] = wordAverages_[src[2 * i] | (src[2 * i + 1] << 8)];
        break;
    case Kind::Bgr:
        averageBgrPixels(src, dst, count);
        break;
    case Kind::Bgrx:
        averageBgrxPixels(src, dst, count);
        break;
    case Kind::Masked:
        for (int i = 0; i < count; ++i) {
            // Each byte is widened before its shift, since a high byte shifted by 24 would not fit
            // a signed int.
            const std::uint32_t pixel = std::uint32_t(src[4 * i]) | std::uint32_t(src[4 * i + 1]) << 8
                | std::uint32_t(src[4 * i + 2]) << 16 | std::uint32_t(src[4 * i + 3]) << 24;
            std::uint16_t sum = 0;
            for (const Channel &channel : channels_)
                sum += expandChannel((pixel & channel.mask) >> channel.shift, channel.bits);
            dst[i] = channelAverage(sum);
        }
        break;
    }
}

} // namespace digitprep
