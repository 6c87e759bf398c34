#include "decode/grayplane.h"

namespace digitprep {

void GrayPlane::resize(int width, int height)
{
    const std::size_t needed = std::size_t(width > 0 ? width : 0) * std::size_t(height > 0 ? height : 0);
    // Uninitialised on purpose: the decoder writes every byte, and zeroing a large plane would
    // cost as much as filling it. Should the allocation fail, the plane is left empty.
    width_ = 0;
    height_ = 0;
    pixels_.reserve(needed);
    width_ = width > 0 ? width : 0;
    height_ = height > 0 ? height : 0;
}

} // namespace digitprep
