#include "grayplane.h"

namespace digitprep {

void GrayPlane::resize(int width, int height)
{
    const std::size_t needed = std::size_t(width > 0 ? width : 0) * std::size_t(height > 0 ? height : 0);
    if (needed > capacity_) {
        // Uninitialised on purpose: the decoder writes every byte, and zeroing a large plane
        // would cost as much as filling it. The old pixels go first, so the two are never held
        // at once, and a failed allocation leaves an empty plane.
        release();
        data_ = allocateWorkingMemory(needed);
        capacity_ = needed;
    }
    width_ = width > 0 ? width : 0;
    height_ = height > 0 ? height : 0;
}

void GrayPlane::release()
{
    data_.reset();
    capacity_ = 0;
    width_ = 0;
    height_ = 0;
}

} // namespace digitprep
