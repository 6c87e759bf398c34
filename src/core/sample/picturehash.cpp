#include "sample/picturehash.h"

#include <cstring>

namespace digitprep {

namespace {

// The multiply-and-fold mixing of 64-bit words that fast hashes of the wyhash family use: each
// word changes every bit of the state, at one multiplication per eight pixels.
constexpr std::uint64_t kOdd = 0x9e3779b97f4a7c15ull;
constexpr std::uint64_t kOtherOdd = 0xbf58476d1ce4e5b9ull;

std::uint64_t mix(std::uint64_t state, std::uint64_t word)
{
    const unsigned __int128 product = (unsigned __int128)(state ^ word) * kOtherOdd;
    return std::uint64_t(product) ^ std::uint64_t(product >> 64);
}

} // namespace

std::uint64_t pictureHash(const GrayPlane &plane)
{
    const std::size_t width = std::size_t(plane.width() > 0 ? plane.width() : 0);
    std::uint64_t state =
        mix(kOdd, (std::uint64_t(std::uint32_t(plane.width())) << 32) | std::uint32_t(plane.height()));
    for (int y = 0; y < plane.height(); ++y) {
        const std::uint8_t *row = plane.row(y);
        std::size_t x = 0;
        for (; x + 8 <= width; x += 8) {
            std::uint64_t word;
            std::memcpy(&word, row + x, 8);
            state = mix(state, word);
        }
        // The row's last pixels, with the row's number so that no two rows' ends read alike.
        std::uint64_t tail = std::uint64_t(y) << 56;
        std::memcpy(&tail, row + x, width - x);
        state = mix(state + kOdd, tail);
    }
    return state;
}

} // namespace digitprep
