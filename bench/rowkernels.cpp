/*
 * Times three ways of turning a row of pixels into one byte per pixel, for 24-bit, 32-bit and
 * 8-bit palette input, and prints one table line for each depth. For each depth a synthetic layout
 * yields two converters, one built under each kernel setting, while the wrappers compiled for AVX2
 * run the plain loops directly. All three go through the same timing loop on the same row pattern.
 * The processor check has to come before any of this, because the wrappers contain AVX2
 * instructions whatever the converters choose.
 */
#include "rowkernels.h"

#include "decode/rowconverter.h"
#include "stopwatch.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

namespace {

constexpr int kSide = 6000;

#if defined(__x86_64__)
// The target attribute covers only code compiled into this function, so the template's loop gets
// AVX2 instructions only where it is inlined here.
__attribute__((target("avx2"))) void plainBgrForAvx2(const std::uint8_t *src, std::uint8_t *dst, int count)
{
    digitprep::plain::averageColourPixels<3>(src, dst, count);
}

__attribute__((target("avx2"))) void plainBgrxForAvx2(const std::uint8_t *src, std::uint8_t *dst, int count)
{
    digitprep::plain::averageColourPixels<4>(src, dst, count);
}

__attribute__((target("avx2"))) void plainIndicesForAvx2(const std::uint8_t *src, std::uint8_t *dst,
                                                         int count, const digitprep::IndexAverages &averages)
{
    for (int i = 0; i < count; ++i)
        dst[i] = averages[src[i]];
}
#endif

// The best of five passes over kSide rows of kSide pixels, in milliseconds; the row stays in the
// cache, so only the conversion is timed.
template<typename Convert>
double bestMilliseconds(int bytesPerPixel, Convert convert)
{
    std::vector<std::uint8_t> row(std::size_t(kSide) * std::size_t(bytesPerPixel));
    // Bytes run 0, 7, 14, 5, 12 and so on, always below 16, so as palette indices they stay within
    // the 16 entries.
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = std::uint8_t(i * 7 % 16);
    std::vector<std::uint8_t> out(kSide);
    double best = 1e9;
    for (int pass = 0; pass < 5; ++pass) {
        Stopwatch watch;
        for (int y = 0; y < kSide; ++y)
            convert(row.data(), out.data());
        best = std::min(best, 1000 * watch.lap());
    }
    return best;
}

digitprep::BmpLayout layoutOf(int bits)
{
    digitprep::BmpLayout layout;
    layout.width = kSide;
    layout.height = kSide;
    layout.bitsPerPixel = bits;
    if (bits == 8) {
        // The channels stay within 0 to 255: entry 15 is red 240, green 120, blue 15.
        for (int i = 0; i < 16; ++i)
            layout.palette.push_back(qRgb(i * 16, i * 8, 255 - i * 16));
    } else {
        layout.encoding = digitprep::BmpEncoding::Direct;
        layout.masks = {0xFF0000, 0x00FF00, 0x0000FF};
    }
    return layout;
}

} // namespace

void printRowKernelTimes()
{
    std::printf("\nRow kernels, %d x %d pixels, ms (best of 5)\n", kSide, kSide);
#if defined(__x86_64__)
    if (!__builtin_cpu_supports("avx2")) {
        std::printf("  no AVX2 on this processor: the plain loops run alone\n");
        return;
    }
    const digitprep::IndexAverages averages = digitprep::indexAverages(layoutOf(8).palette.data(), 16);
    std::printf("  %-22s %12s %22s %12s\n", "pixels", "AVX2 kernel", "plain loop for AVX2", "plain loop");
    for (const int bits : {24, 32, 8}) {
        const digitprep::BmpLayout layout = layoutOf(bits);
        // The setting must precede each constructor. Both converters run only after it is back at
        // Fastest, so the comparison relies on each keeping the choice made when it was built.
        digitprep::useRowKernels(digitprep::RowKernels::Fastest);
        const digitprep::RowConverter kernel(layout);
        digitprep::useRowKernels(digitprep::RowKernels::Plain);
        const digitprep::RowConverter plain(layout);
        digitprep::useRowKernels(digitprep::RowKernels::Fastest);
        const int bytes = bits / 8;
        const double kernelMs = bestMilliseconds(bytes, [&](const std::uint8_t *src, std::uint8_t *dst) {
            kernel.convert(src, dst, kSide);
        });
        const double forAvx2Ms = bestMilliseconds(bytes, [&](const std::uint8_t *src, std::uint8_t *dst) {
            // This choice is made once per row of 6000 pixels, so it adds next to nothing to the
            // time.
            if (bits == 24)
                plainBgrForAvx2(src, dst, kSide);
            else if (bits == 32)
                plainBgrxForAvx2(src, dst, kSide);
            else
                plainIndicesForAvx2(src, dst, kSide, averages);
        });
        const double plainMs = bestMilliseconds(bytes, [&](const std::uint8_t *src, std::uint8_t *dst) {
            plain.convert(src, dst, kSide);
        });
        const char *name = bits == 24 ? "24-bit colour" : bits == 32 ? "32-bit colour" : "8-bit, 16 colours";
        std::printf("  %-22s %12.1f %22.1f %12.1f\n", name, kernelMs, forAvx2Ms, plainMs);
    }
#else
    std::printf("  no AVX2 kernels on this processor's architecture\n");
#endif
}

} // namespace bench
