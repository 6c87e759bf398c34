#pragma once

#include "decode/channellevels.h"

#include <array>
#include <cstdint>

namespace digitprep {

// The averages of a colour table's entries, indexed by pixel value.
using IndexAverages = std::array<std::uint8_t, 256>;

// The loops that turn whole rows into channel averages. Each has a plain form and, on x86-64, a
// hand-written AVX2 one (rowkernels_avx2.cpp) that the processor's support picks at run time.
// Measured on a 6000 x 6000 picture (make bench prints the table), the colour kernels take a
// third of the time of the plain loop even where the compiler vectorises that for AVX2, and the
// 16-colour lookup a twentieth.
enum class RowKernels {
    Fastest, // the AVX2 forms where the processor has them
    Plain,   // the plain forms everywhere, for holding the two equal in tests
};

// Which forms the converters made from now on use (each keeps its choice); Fastest unless told.
void useRowKernels(RowKernels kernels);

// Whether a converter made now uses the AVX2 forms.
bool avx2RowKernels();

// dst[i] = averages[src[i]] for count pixels.
void mapIndices(const std::uint8_t *src, std::uint8_t *dst, int count, const IndexAverages &averages);

namespace plain {

// dst[i] = (B + G + R) / 3 of pixels of BytesPerPixel bytes, the first three the colours: the
// loop itself, inline for a caller that builds it for a processor of its own choosing.
template<int BytesPerPixel>
inline void averageColourPixels(const std::uint8_t *src, std::uint8_t *dst, int count)
{
    for (int i = 0; i < count; ++i) {
        const std::uint8_t *pixel = src + BytesPerPixel * i;
        dst[i] = channelAverage(std::uint16_t(pixel[0] + pixel[1] + pixel[2]));
    }
}

// dst[i] = (B + G + R) / 3 of 3-byte pixels, or of 4-byte pixels whose fourth byte is no colour.
void averageBgrPixels(const std::uint8_t *src, std::uint8_t *dst, int count);
void averageBgrxPixels(const std::uint8_t *src, std::uint8_t *dst, int count);

} // namespace plain

namespace avx2 {

// The AVX2 forms of the same, for processors that have it; each does its last few pixels
// through the plain form.
void averageBgrPixels(const std::uint8_t *src, std::uint8_t *dst, int count);
void averageBgrxPixels(const std::uint8_t *src, std::uint8_t *dst, int count);

// mapIndices where every average from index 16 on is 0: one shuffle looks up 32 indices in the
// first 16 averages. The plain loop is a quarter as fast.
void mapSmallTableIndices(const std::uint8_t *src, std::uint8_t *dst, int count,
                          const IndexAverages &averages);

} // namespace avx2

} // namespace digitprep
