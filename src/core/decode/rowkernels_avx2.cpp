#include "decode/rowkernels.h"

// Built only for x86-64, each function for AVX2 alone: the program also runs on processors
// without it, which never call these.
#if defined(__x86_64__)

#include <immintrin.h>

namespace digitprep {

namespace {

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

} // namespace

namespace avx2 {

// 32 pixels a step: each 128-bit lane takes 16 pixels (48 bytes). Four shuffles lay out pixels
// 0-7 as (blue, green) and (red, 0) 16-bit lanes, four more pixels 8-15; one multiply-add of byte
// pairs gives blue + green, an add the channel sum, and the multiply of channelAverage divides it
// by 3. That takes 19 arithmetic instructions a step; splitting the three channels apart and
// widening each of them took 30.
__attribute__((target("avx2"))) void averageBgrPixels(const std::uint8_t *src, std::uint8_t *dst, int count)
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
    plain::averageBgrPixels(src + 3 * i, dst + i, count - i);
}

// 32 pixels a step, 8 in each of four loads. One multiply-add with the byte weights 1, 1, 1, 0
// gives blue + green and red as 16-bit lanes (the fourth byte drops out), a second adds the two
// into the channel sum of each pixel. The packs down to bytes work per 128-bit lane and leave the
// groups of four pixels in the order 0, 2, 4, 6, 1, 3, 5, 7, which one permute puts right.
__attribute__((target("avx2"))) void averageBgrxPixels(const std::uint8_t *src, std::uint8_t *dst, int count)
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
    plain::averageBgrxPixels(src + 4 * i, dst + i, count - i);
}

// 32 indices a step, each looked up with one byte shuffle in the first 16 averages. An index from
// 16 on has its average 0 here (the caller checks), which the mask gives; the shuffle alone would
// read the entry of its low four bits.
__attribute__((target("avx2"))) void mapSmallTableIndices(const std::uint8_t *src, std::uint8_t *dst,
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

} // namespace avx2

} // namespace digitprep

#endif
