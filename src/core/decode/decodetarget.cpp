/*
 * Checks a bitmap's size before it is stored, then sizes the plane and passes rows to the
 * consumer.
 */
#include "decode/decodetarget.h"

#include "decode/decodeerror.h"

namespace digitprep {

void checkDecodedSize(std::int64_t width, std::int64_t height)
{
    if (width * height > kMaxDecodedBytes / 4)
        throw DecodeError(QStringLiteral("%1 x %2 pixels exceeds the 1 GiB limit").arg(width).arg(height));
}

void DecodeTarget::declare(std::int64_t width, std::int64_t height)
{
    if (width <= 0 || height <= 0)
        throw DecodeError(QStringLiteral("its header gives a size of %1 x %2 pixels").arg(width).arg(height));
    // Must precede the narrowing below: with both sides at least 1 and a product of at most 2^28,
    // each fits an int.
    checkDecodedSize(width, height);
    size_ = {int(width), int(height)};
    if (!plane_)
        throw SizeFound();
}

void DecodeTarget::begin()
{
    // Sized first, so a failed allocation leaves the consumer untold.
    plane_->resize(size_.width, size_.height);
    rows_->beginImage(size_.width, size_.height);
}

void DecodeTarget::allRowsDone()
{
    for (int y = 0; y < size_.height; ++y)
        rowDone(y);
}

} // namespace digitprep
