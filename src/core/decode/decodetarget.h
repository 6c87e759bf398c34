#pragma once

#include "decode/grayplane.h"
#include "decode/rowconsumer.h"

#include <cstdint>

namespace digitprep {

// The largest bitmap we decode, measured as its full-colour size (4 bytes a pixel): 1 GiB, that
// is 268,435,456 pixels (16384 x 16384). A header asking for more is refused before anything is
// allocated.
constexpr std::int64_t kMaxDecodedBytes = std::int64_t(1) << 30;

// Throws DecodeError "W x H pixels exceeds the 1 GiB limit" for a size beyond kMaxDecodedBytes.
void checkDecodedSize(std::int64_t width, std::int64_t height);

// A bitmap's size as its header gives it.
struct BitmapSize
{
    int width = 0;
    int height = 0;
};

// Where a format reader puts what it decodes. Every reader goes through the same three steps:
// declare() the size its header gives, as soon as the header is checked; begin() when it is
// about to decode, which sizes the plane; then each finished row to rowDone(), or, for a reader
// that cannot finish rows in order, allRowsDone() at the end.
class DecodeTarget
{
public:
    DecodeTarget(GrayPlane &plane, RowConsumer &rows) : plane_(&plane), rows_(&rows) {}

    // A target that only wants the size: declare() ends the reading by throwing SizeFound.
    struct SizeFound
    {
    };
    static DecodeTarget sizeOnly() { return DecodeTarget(); }

    // Throws DecodeError for a size beyond kMaxDecodedBytes (or of no pixels), before anything
    // is allocated; the size is kept for the out-of-memory message.
    void declare(std::int64_t width, std::int64_t height);

    // Sizes the plane for the declared size (std::bad_alloc when it does not fit) and tells the
    // consumer.
    void begin();

    bool declared() const { return size_.width > 0; }
    const BitmapSize &size() const { return size_; }

    std::uint8_t *row(int y) { return plane_->row(y); }
    void rowDone(int y) { rows_->takeRow(y, plane_->row(y)); }
    void allRowsDone();

private:
    DecodeTarget() = default;

    GrayPlane *plane_ = nullptr;
    RowConsumer *rows_ = nullptr;
    BitmapSize size_;
};

} // namespace digitprep
