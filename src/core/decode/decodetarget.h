#pragma once

#include "decode/grayplane.h"
#include "decode/orientation.h"
#include "decode/rowconsumer.h"
#include "decode/workingmemory.h"

#include <cstdint>

namespace digitprep {

// The largest bitmap we decode, measured as its full-colour size (4 bytes a pixel): 1 GiB, that
// is 268,435,456 pixels (16384 x 16384). A header asking for more is refused before anything is
// allocated.
constexpr std::int64_t kMaxDecodedBytes = std::int64_t(1) << 30;

// Throws DecodeError "W x H pixels exceeds the 1 GiB limit" for a size beyond kMaxDecodedBytes.
void checkDecodedSize(std::int64_t width, std::int64_t height);

// The same, and DecodeError "its header gives a size of W x H pixels" for a size of no pixels.
void checkDeclaredSize(std::int64_t width, std::int64_t height);

// A bitmap's size as its header gives it.
struct BitmapSize
{
    int width = 0;
    int height = 0;
};

// What decoding one bitmap holds at its peak, in bytes, as its headers tell it, and the size of
// the picture as shown (turned as its orientation says), which the plane takes.
struct DecodeMemory
{
    BitmapSize shown;
    std::int64_t plane = 0;   // the plane of channel averages
    std::int64_t turned = 0;  // the rows as stored, beside the plane, while they are turned
    std::int64_t buffers = 0; // the reader's own rows, strips or tiles and its library's memory
    std::int64_t file = 0;    // the file's bytes, for a bitmap decoded from memory

    std::int64_t total() const { return plane + turned + buffers + file; }
};

// Where a format reader puts what it decodes. Every reader goes through the same steps: tell
// the orientation and its buffers' size where its header gives them, then declare() the stored
// size as soon as the header is checked; begin() when it is about to decode, which sizes the
// plane; then each finished row to rowDone(), or, for a reader that cannot finish rows in order,
// allRowsDone() at the end. The caller then calls finish(), which turns the picture as it is
// shown.
class DecodeTarget
{
public:
    DecodeTarget(GrayPlane &plane, RowConsumer &rows) : plane_(&plane), rows_(&rows) {}

    // A target that only wants the size: declare() ends the reading by throwing SizeFound.
    struct SizeFound
    {
    };
    static DecodeTarget sizeOnly() { return DecodeTarget(); }

    // How the stored rows are shown; as stored unless told otherwise.
    void setOrientation(Orientation orientation) { orientation_ = orientation; }

    // The reader's buffers and its library's memory hold bytes more at their peak.
    void addBufferBytes(std::int64_t bytes) { bufferBytes_ += bytes; }

    // Throws DecodeError for a size beyond kMaxDecodedBytes (or of no pixels), before anything
    // is allocated; the size is kept for the out-of-memory message.
    void declare(std::int64_t width, std::int64_t height);

    // Sizes the plane for the declared size (std::bad_alloc when it does not fit) and tells the
    // consumer. A picture shown with its axes swapped is decoded into rows of its own first.
    void begin();

    bool declared() const { return size_.width > 0; }

    // The size as stored; the picture as shown is shownSize().
    const BitmapSize &size() const { return size_; }
    BitmapSize shownSize() const;

    // What the decode holds at its peak, known once the size is declared.
    DecodeMemory memory() const;

    std::uint8_t *row(int y)
    {
        if (stored_)
            return stored_.get() + std::size_t(y) * std::size_t(size_.width);
        return plane_->row(y);
    }
    void rowDone(int y)
    {
        if (orientation_ == Orientation::AsStored)
            rows_->takeRow(y, plane_->row(y));
    }
    void allRowsDone();

    // Turns the decoded rows as they are shown and hands them on, for a picture not shown as
    // stored; nothing to do otherwise.
    void finish();

private:
    DecodeTarget() = default;

    void handAllRows();

    GrayPlane *plane_ = nullptr;
    RowConsumer *rows_ = nullptr;
    BitmapSize size_;
    Orientation orientation_ = Orientation::AsStored;
    std::int64_t bufferBytes_ = 0;
    WorkingMemory stored_; // the rows as stored, for a picture shown with its axes swapped
};

} // namespace digitprep
