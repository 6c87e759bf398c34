/*
 * Checks a picture's size, allocates for it, and passes finished rows to the consumer. declare()
 * must come before begin(), which sizes the plane from the kept size. An as-stored picture's rows
 * go out during decoding; any other orientation holds them back until finish() has turned the
 * whole picture.
 */
#include "decode/decodetarget.h"

#include "decode/decodeerror.h"

namespace digitprep {

void checkDecodedSize(std::int64_t width, std::int64_t height)
{
    if (width * height > kMaxDecodedBytes / 4)
        throw DecodeError(QStringLiteral("%1 x %2 pixels exceeds the 1 GiB limit").arg(width).arg(height));
}

void checkDeclaredSize(std::int64_t width, std::int64_t height)
{
    if (width <= 0 || height <= 0)
        throw DecodeError(QStringLiteral("its header gives a size of %1 x %2 pixels").arg(width).arg(height));
    checkDecodedSize(width, height);
}

void DecodeTarget::declare(std::int64_t width, std::int64_t height)
{
    checkDeclaredSize(width, height);
    // Both sides are at least 1 and their product at most 268,435,456, so each fits an int;
    // storing before the throw lets a size-only caller read them.
    size_ = {int(width), int(height)};
    if (!plane_)
        throw SizeFound();
}

BitmapSize DecodeTarget::shownSize() const
{
    if (swapsAxes(orientation_))
        return {size_.height, size_.width};
    return size_;
}

DecodeMemory DecodeTarget::memory() const
{
    DecodeMemory memory;
    memory.shown = shownSize();
    memory.plane = std::int64_t(size_.width) * size_.height;
    memory.turned = swapsAxes(orientation_) ? memory.plane : 0;
    memory.buffers = bufferBytes_;
    return memory;
}

void DecodeTarget::begin()
{
    const BitmapSize shown = shownSize();
    plane_->resize(shown.width, shown.height);
    // A 3 x 2 picture shown as 2 x 3 has rows too long for the plane's, so row() points here
    // instead.
    if (swapsAxes(orientation_))
        stored_ = allocateWorkingMemory(std::size_t(size_.width) * std::size_t(size_.height));
    rows_->beginImage(shown.width, shown.height);
}

void DecodeTarget::allRowsDone()
{
    if (orientation_ == Orientation::AsStored)
        handAllRows();
}

void DecodeTarget::finish()
{
    if (orientation_ == Orientation::AsStored)
        return;
    if (stored_) {
        turnAcross(stored_.get(), size_.width, size_.height, orientation_, *plane_);
        // Freed before the consumer runs; row() then points into the plane again.
        stored_.reset();
    } else {
        turnInPlace(*plane_, orientation_);
    }
    handAllRows();
}

void DecodeTarget::handAllRows()
{
    for (int y = 0; y < plane_->height(); ++y)
        rows_->takeRow(y, plane_->row(y));
}

} // namespace digitprep
