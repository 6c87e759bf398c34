#include "decode/bmppixels.h"

#include <QtAlgorithms>

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace digitprep {

namespace {

std::uint16_t rgbSum(QRgb colour)
{
    return std::uint16_t(qRed(colour) + qGreen(colour) + qBlue(colour));
}

constexpr std::array<std::uint32_t, 3> kBgrxMasks = {0xFF0000, 0x00FF00, 0x0000FF};

// The row loops below have AVX2 forms, picked at run time: the program also runs on processors
// without it.
bool hasAvx2()
{
#if defined(__x86_64__)
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
#else
    return false;
#endif
}

template<int BytesPerPixel>
inline void averageColourPixels(const std::uint8_t *src, std::uint8_t *dst, int count)
{
    for (int i = 0; i < count; ++i) {
        const std::uint8_t *pixel = src + BytesPerPixel * i;
        dst[i] = channelAverage(std::uint16_t(pixel[0] + pixel[1] + pixel[2]));
    }
}

#if defined(__x86_64__)
// A byte shuffle that lays out eight pixels of a 48-byte run of 16 as 16-bit lanes: lane k gets
// the blue and green bytes of pixel first + k, or with red set its red byte and a zero above it.
// Only the bytes lying in the 16-byte piece `piece` of the run are taken, the others are zero, so
// two shuffles ORed together cover pixels that straddle pieces. Both 128-bit lanes get the same
// pattern, since the shuffle works per lane.
constexpr std::array<std::int8_t, 32> pixelPairShuffle(int first, int piece, bool red)
{
    std::array<std::int8_t, 32> mask{};
    for (int k = 0; k < 8; ++k)
        for (int half = 0; half < 2; ++half) {
            const int at = red ? (half == 0 ? 3 * (first + k) + 2 - 16 * piece : -1)
                               : 3 * (first + k) + half - 16 * piece;
            mask[2 * k + half] = mask[16 + 2 * k + half] = at >= 0 && at < 16 ? std::int8_t(at)
                                                                              : std::int8_t(-128);
        }
    return mask;
}

// 32 pixels a step: each 128-bit lane takes 16 pixels (48 bytes). Four shuffles lay out pixels
// 0-7 as (blue, green) and (red, 0) 16-bit lanes, four more pixels 8-15; one multiply-add of byte
// pairs gives blue + green, an add the channel sum, and the multiply of channelAverage divides it
// by 3. That takes 19 arithmetic instructions a step; splitting the three channels apart and
// widening each of them took 30.
__attribute__((target("avx2"))) void averageBgrPixelsAvx2(const std::uint8_t *src, std::uint8_t *dst,
                                                          int count)
{
    alignas(32) static constexpr std::array<std::array<std::int8_t, 32>, 8> kShuffles = {{
        pixelPairShuffle(0, 0, false),
        pixelPairShuffle(0, 1, false),
        pixelPairShuffle(0, 0, true),
        pixelPairShuffle(0, 1, true),
        pixelPairShuffle(8, 1, false),
        pixelPairShuffle(8, 2, false),
        pixelPairShuffle(8, 1, true),
        pixelPairShuffle(8, 2, true),
    }};
    __m256i shuffles[8];
    for (int k = 0; k < 8; ++k)
        shuffles[k] = _mm256_load_si256(reinterpret_cast<const __m256i *>(kShuffles[k].data()));
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i third = _mm256_set1_epi16(0x5556);

    int i = 0;
    for (; i + 32 <= count; i += 32) {
        const std::uint8_t *pixels = src + 3 * i;
        __m256i pieces[3];
        for (int piece = 0; piece < 3; ++piece)
            pieces[piece] = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(pixels + 48 + 16 * piece),
                                                reinterpret_cast<const __m128i *>(pixels + 16 * piece));
        // Pixels 0-7 lie in pieces 0 and 1, pixels 8-15 in pieces 1 and 2.
        __m256i gathered[4];
        for (int k = 0; k < 4; ++k) {
            const int piece = k / 2;
            gathered[k] = _mm256_or_si256(_mm256_shuffle_epi8(pieces[piece], shuffles[2 * k]),
                                          _mm256_shuffle_epi8(pieces[piece + 1], shuffles[2 * k + 1]));
        }
        // Blue + green is at most 510, within the signed 16-bit result of the multiply-add.
        const __m256i low = _mm256_add_epi16(_mm256_maddubs_epi16(gathered[0], ones), gathered[1]);
        const __m256i high = _mm256_add_epi16(_mm256_maddubs_epi16(gathered[2], ones), gathered[3]);
        // Per lane, low holds pixels 0-7 and high 8-15, so the pack restores the pixel order.
        const __m256i averages =
            _mm256_packus_epi16(_mm256_mulhi_epu16(low, third), _mm256_mulhi_epu16(high, third));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i), averages);
    }
    averageColourPixels<3>(src + 3 * i, dst + i, count - i);
}
#endif

void averageBgrPixels(const std::uint8_t *src, std::uint8_t *dst, int count)
{
#if defined(__x86_64__)
    if (hasAvx2()) {
        averageBgrPixelsAvx2(src, dst, count);
        return;
    }
#endif
    averageColourPixels<3>(src, dst, count);
}

#if defined(__x86_64__)
// 32 pixels a step, 8 in each of four loads. One multiply-add with the byte weights 1, 1, 1, 0
// gives blue + green and red as 16-bit lanes (the fourth byte drops out), a second adds the two
// into the channel sum of each pixel. The packs down to bytes work per 128-bit lane and leave the
// groups of four pixels in the order 0, 2, 4, 6, 1, 3, 5, 7, which one permute puts right.
__attribute__((target("avx2"))) void averageBgrxPixelsAvx2(const std::uint8_t *src, std::uint8_t *dst,
                                                           int count)
{
    const __m256i channelWeights = _mm256_set1_epi32(0x00010101);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i third = _mm256_set1_epi16(0x5556);
    const __m256i pixelOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        __m256i sums[4];
        for (int q = 0; q < 4; ++q) {
            const __m256i pixels =
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + 4 * (i + 8 * q)));
            sums[q] = _mm256_madd_epi16(_mm256_maddubs_epi16(pixels, channelWeights), ones);
        }
        const __m256i low = _mm256_mulhi_epu16(_mm256_packus_epi32(sums[0], sums[1]), third);
        const __m256i high = _mm256_mulhi_epu16(_mm256_packus_epi32(sums[2], sums[3]), third);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i),
                            _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), pixelOrder));
    }
    averageColourPixels<4>(src + 4 * i, dst + i, count - i);
}
#endif

void averageBgrxPixels(const std::uint8_t *src, std::uint8_t *dst, int count)
{
#if defined(__x86_64__)
    if (hasAvx2()) {
        averageBgrxPixelsAvx2(src, dst, count);
        return;
    }
#endif
    averageColourPixels<4>(src, dst, count);
}

#if defined(__x86_64__)
// 32 indices a step, each looked up with one byte shuffle in the first 16 averages. An index from
// 16 on has its average 0 here (the caller checks), which the mask gives; the shuffle alone would
// read the entry of its low four bits.
__attribute__((target("avx2"))) void mapSmallTableIndicesAvx2(const std::uint8_t *src, std::uint8_t *dst,
                                                              int count, const IndexAverages &averages)
{
    const __m256i table =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(averages.data())));
    const __m256i lastInTable = _mm256_set1_epi8(15);
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i indices = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
        const __m256i inTable = _mm256_cmpeq_epi8(_mm256_min_epu8(indices, lastInTable), indices);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i),
                            _mm256_and_si256(_mm256_shuffle_epi8(table, indices), inTable));
    }
    mapIndices(src + i, dst + i, count - i, averages);
}
#endif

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

void mapIndices(const std::uint8_t *src, std::uint8_t *dst, int count, const IndexAverages &averages)
{
    // Eight indices are loaded and eight averages stored as one word each: a third less time
    // than a load and a store per pixel.
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t indices;
        std::memcpy(&indices, src + i, sizeof indices);
        std::uint64_t values = 0;
        for (int k = 0; k < 8; ++k)
            values |= std::uint64_t(averages[(indices >> (8 * k)) & 0xFF]) << (8 * k);
        std::memcpy(dst + i, &values, sizeof values);
    }
    for (; i < count; ++i)
        dst[i] = averages[src[i]];
}

BmpPixelConverter::BmpPixelConverter(const BmpLayout &layout) : bitsPerPixel_(layout.bitsPerPixel)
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
        } else if (hasAvx2()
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

void BmpPixelConverter::convert(const std::uint8_t *src, std::uint8_t *dst, int count) const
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
    case Kind::SmallTable: // chosen only where AVX2 is there
#if defined(__x86_64__)
        mapSmallTableIndicesAvx2(src, dst, count, indexAverages_);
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
        averageBgrPixels(src, dst, count);
        break;
    case Kind::Bgrx:
        averageBgrxPixels(src, dst, count);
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

BmpPixelConverter byteColourConverter(int bytesPerPixel)
{
    BmpLayout layout;
    layout.encoding = BmpEncoding::Direct;
    layout.bitsPerPixel = 8 * bytesPerPixel;
    layout.masks = kBgrxMasks;
    return BmpPixelConverter(layout);
}

BmpPixelConverter levelTableConverter(const std::vector<std::uint8_t> &levels, int bits, int width,
                                      int height)
{
    BmpLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bitsPerPixel = bits;
    for (const std::uint8_t level : levels)
        layout.palette.push_back(qRgb(level, level, level));
    return BmpPixelConverter(layout);
}

} // namespace digitprep
