#pragma once

#include "decode/grayplane.h"

#include <cstdint>

namespace digitprep {

// A 64-bit hash of a decoded picture: its size and every pixel's channel average, so that two
// files that decode to the same picture, pixel for pixel, hash alike whatever their format or
// encoding. Not a cryptographic hash: equal hashes are to be confirmed by the grids they made.
std::uint64_t pictureHash(const GrayPlane &plane);

} // namespace digitprep
