#include "decode/rowkernels.h"

#include <atomic>
#include <cstring>

namespace digitprep {

namespace {

std::atomic<bool> plainKernels{false};

bool processorHasAvx2()
{
#if defined(__x86_64__)
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
#else
    return false;
#endif
}

} // namespace

void useRowKernels(RowKernels kernels)
{
    plainKernels = kernels == RowKernels::Plain;
}

bool avx2RowKernels()
{
    return !plainKernels && processorHasAvx2();
}

namespace plain {

void averageBgrPixels(const std::uint8_t *src, std::uint8_t *dst, int count)
{
    averageColourPixels<3>(src, dst, count);
}

void averageBgrxPixels(const std::uint8_t *src, std::uint8_t *dst, int count)
{
    averageColourPixels<4>(src, dst, count);
}

} // namespace plain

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

} // namespace digitprep
