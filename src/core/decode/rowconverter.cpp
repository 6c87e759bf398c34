#include "decode/rowconverter.h"

#include "decode/channellevels.h"

#include <QtAlgorithms>

#include <algorithm>
#include <cstring>

namespace digitprep {

namespace {

std::uint16_t rgbSum(QRgb colour)
{
    return std::uint16_t(qRed(colour) + qGreen(colour) + qBlue(colour));
}

constexpr std::array<std::uint32_t, 3> kBgrxMasks = {0xFF0000, 0x00FF00, 0x0000FF};

// For indices of 1, 2 or 4 bits: the averages of the 8 / bits pixels of every byte value, in
// pixel order (the most significant bits first), 8 / bits bytes an entry.
std::vector<std::uint8_t> packedByteAverages(const IndexAverages &averages, int bits)
{
    const int perByte = 8 / bits;
    const unsigned indexMask = (1u << bits) - 1;
    std::vector<std::uint8_t> table(std::size_t(256) * std::size_t(perByte));
    for (unsigned value = 0; value < 256; ++value)
        for (int k = 0; k < perByte; ++k)
            table[value * unsigned(perByte) + unsigned(k)] =
                averages[(value >> (8 - bits - k * bits)) & indexMask];
    return table;
}

// The pixels of wholeBytes bytes of 8 / PixelsPerByte-bit indices, each byte's averages copied
// from its entry of a packedByteAverages table as one word.
template<int PixelsPerByte>
void mapPackedBytes(const std::uint8_t *src, std::uint8_t *dst, int wholeBytes,
                    const std::vector<std::uint8_t> &table)
{
    for (int b = 0; b < wholeBytes; ++b)
        std::memcpy(dst + b * PixelsPerByte, table.data() + std::size_t(src[b]) * PixelsPerByte,
                    PixelsPerByte);
}

// The averages of every pair of indices, as two bytes in memory order: for a large 8-bit bitmap
// one lookup in this table (128 KiB, built in well under a millisecond) does the work of two.
std::vector<std::uint16_t> indexPairAverages(const IndexAverages &averages)
{
    // Keyed by two index bytes read as one native word; each entry holds their averages in the
    // same byte order, so it is stored back as one word too, whatever the machine's endianness.
    std::vector<std::uint16_t> pairs(std::size_t(1) << 16);
    for (int first = 0; first < 256; ++first)
        for (int second = 0; second < 256; ++second) {
            const std::uint8_t indices[2] = {std::uint8_t(first), std::uint8_t(second)};
            const std::uint8_t values[2] = {averages[std::size_t(first)], averages[std::size_t(second)]};
            std::uint16_t key;
            std::uint16_t entry;
            std::memcpy(&key, indices, sizeof key);
            std::memcpy(&entry, values, sizeof entry);
            pairs[key] = entry;
        }
    return pairs;
}

// dst[i] = averages[src[i]] for count pixels, two at a time through the pair table.
void mapIndexPairs(const std::uint8_t *src, std::uint8_t *dst, int count,
                   const std::vector<std::uint16_t> &pairs, const IndexAverages &averages)
{
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint16_t indices[4];
        std::memcpy(indices, src + i, sizeof indices);
        std::uint16_t values[4];
        for (int k = 0; k < 4; ++k)
            values[k] = pairs[indices[k]];
        std::memcpy(dst + i, values, sizeof values);
    }
    for (; i < count; ++i)
        dst[i] = averages[src[i]];
}

} // namespace

IndexAverages indexAverages(const QRgb *colours, std::size_t count)
{
    IndexAverages averages{};
    for (std::size_t i = 0; i < count && i < averages.size(); ++i)
        averages[i] = channelAverage(rgbSum(colours[i]));
    return averages;
}

RowConverter::RowConverter(const BmpLayout &layout)
    : bitsPerPixel_(layout.bitsPerPixel), avx2_(avx2RowKernels())
{
    for (std::size_t c = 0; c < channels_.size(); ++c) {
        const std::uint32_t mask = layout.masks[c];
        channels_[c] = {mask, mask ? int(qCountTrailingZeroBits(mask)) : 0, int(qPopulationCount(mask))};
    }
    if (layout.encoding != BmpEncoding::Direct) {
        indexAverages_ = indexAverages(layout.palette.data(), layout.palette.size());
        // A grey ramp, as scanners write, maps every index to itself.
        bool identity = true;
        for (std::size_t index = 0; index < indexAverages_.size(); ++index)
            identity = identity && indexAverages_[index] == index;
        // The pair table pays for itself from about half a million pixels on.
        constexpr std::int64_t kPairTableMinPixels = std::int64_t(1) << 20;
        if (layout.bitsPerPixel < 8) {
            kind_ = Kind::Packed;
            packedAverages_ = packedByteAverages(indexAverages_, layout.bitsPerPixel);
        } else if (identity) {
            kind_ = Kind::Copied;
        } else if (avx2_
                   && std::all_of(indexAverages_.begin() + 16, indexAverages_.end(),
                                  [](std::uint8_t average) { return average == 0; })) {
            // Palettes of up to 16 colours, and longer ones whose other colours are black.
            kind_ = Kind::SmallTable;
        } else if (std::int64_t(layout.width) * layout.height >= kPairTableMinPixels) {
            kind_ = Kind::BytePairs;
            pairAverages_ = indexPairAverages(indexAverages_);
        } else {
            kind_ = Kind::Bytes;
        }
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

void RowConverter::convert(const std::uint8_t *src, std::uint8_t *dst, int count) const
{
    switch (kind_) {
    case Kind::Packed: {
        // Whole bytes through the table, the pixels of a last partial byte one by one.
        const int bits = bitsPerPixel_;
        const int perByte = 8 / bits;
        const int wholeBytes = count / perByte;
        switch (perByte) {
        case 8:
            mapPackedBytes<8>(src, dst, wholeBytes, packedAverages_);
            break;
        case 4:
            mapPackedBytes<4>(src, dst, wholeBytes, packedAverages_);
            break;
        default:
            mapPackedBytes<2>(src, dst, wholeBytes, packedAverages_);
            break;
        }
        const unsigned indexMask = (1u << bits) - 1;
        for (int i = wholeBytes * perByte; i < count; ++i) {
            const int bit = i * bits;
            const int shift = 8 - bits - bit % 8;
            dst[i] = indexAverages_[(src[bit / 8] >> shift) & indexMask];
        }
        break;
    }
    case Kind::Bytes:
        mapIndices(src, dst, count, indexAverages_);
        break;
    case Kind::Copied:
        std::memcpy(dst, src, std::size_t(count));
        break;
    case Kind::SmallTable: // chosen only with the AVX2 kernels
#if defined(__x86_64__)
        avx2::mapSmallTableIndices(src, dst, count, indexAverages_);
#else
        mapIndices(src, dst, count, indexAverages_);
#endif
        break;
    case Kind::BytePairs:
        mapIndexPairs(src, dst, count, pairAverages_, indexAverages_);
        break;
    case Kind::Words:
        for (int i = 0; i < count; ++i)
            dst[i] = wordAverages_[src[2 * i] | (src[2 * i + 1] << 8)];
        break;
    case Kind::Bgr:
#if defined(__x86_64__)
        if (avx2_)
            return avx2::averageBgrPixels(src, dst, count);
#endif
        plain::averageBgrPixels(src, dst, count);
        break;
    case Kind::Bgrx:
#if defined(__x86_64__)
        if (avx2_)
            return avx2::averageBgrxPixels(src, dst, count);
#endif
        plain::averageBgrxPixels(src, dst, count);
        break;
    case Kind::Masked:
        for (int i = 0; i < count; ++i) {
            const std::uint32_t pixel = std::uint32_t(src[4 * i]) | std::uint32_t(src[4 * i + 1]) << 8
                                        | std::uint32_t(src[4 * i + 2]) << 16
                                        | std::uint32_t(src[4 * i + 3]) << 24;
            std::uint16_t sum = 0;
            for (const Channel &channel : channels_)
                sum += expandChannel((pixel & channel.mask) >> channel.shift, channel.bits);
            dst[i] = channelAverage(sum);
        }
        break;
    }
}

RowConverter byteColourConverter(int bytesPerPixel)
{
    BmpLayout layout;
    layout.encoding = BmpEncoding::Direct;
    layout.bitsPerPixel = 8 * bytesPerPixel;
    layout.masks = kBgrxMasks;
    return RowConverter(layout);
}

RowConverter levelTableConverter(const std::vector<std::uint8_t> &levels, int bits, int width, int height)
{
    BmpLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bitsPerPixel = bits;
    for (const std::uint8_t level : levels)
        layout.palette.push_back(qRgb(level, level, level));
    return RowConverter(layout);
}

} // namespace digitprep
