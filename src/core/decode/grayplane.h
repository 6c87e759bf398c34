#pragma once

#include "decode/workingmemory.h"

#include <cstddef>
#include <cstdint>

namespace digitprep {

// The decoded form of a bitmap: one byte per pixel holding the channel average (R + G + B) / 3
// (integer division), rows stored top to bottom, each row exactly width() bytes. Every stage after
// decoding needs only this number: ink is "below 255", binarisation is "above 127".
class GrayPlane
{
public:
    int width() const { return width_; }
    int height() const { return height_; }

    // Sets the size. The allocation is kept when it is large enough, so a plane reused across
    // digits is paged in once; the contents are unspecified afterwards. The caller checks the
    // size against the decoding limit first; an impossible allocation throws std::bad_alloc.
    void resize(int width, int height);

    // Gives the memory back, leaving an empty plane: for a caller that keeps the plane between
    // bitmaps but not the memory of a large one.
    void release()
    {
        pixels_.release();
        width_ = 0;
        height_ = 0;
    }

    std::uint8_t *row(int y) { return pixels_.data() + std::size_t(y) * std::size_t(width_); }
    const std::uint8_t *row(int y) const { return pixels_.data() + std::size_t(y) * std::size_t(width_); }

private:
    int width_ = 0;
    int height_ = 0;
    WorkingBuffer pixels_;
};

} // namespace digitprep
