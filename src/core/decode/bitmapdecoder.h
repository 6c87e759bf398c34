#pragma once

#include "base/error.h"
#include "decode/grayplane.h"
#include "decode/rowconsumer.h"
#include "decode/workingmemory.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace digitprep {

// The largest bitmap we decode, measured as its full-colour size (4 bytes a pixel): 1 GiB, that
// is 268,435,456 pixels (16384 x 16384). A header asking for more is refused before anything is
// allocated.
constexpr std::int64_t kMaxDecodedBytes = std::int64_t(1) << 30;

// Throws Error "cannot read NAME: W x H pixels exceeds the 1 GiB limit" for a size beyond
// kMaxDecodedBytes; every reader calls it before it allocates the pixels.
void checkDecodedSize(std::int64_t width, std::int64_t height, const QString &name);

// The Error for a bitmap within the limit that still does not fit the memory the process may use:
// "cannot read NAME: not enough memory for its W x H pixels".
Error notEnoughMemory(const QString &name, std::int64_t width, std::int64_t height);

// Decodes BMP files one after another, keeping the block it reads them through from one file to
// the next.
class BitmapFileDecoder
{
public:
    // Decodes the BMP file at path into plane (channel averages, see GrayPlane), reusing the
    // plane's allocation where it can. The content decides, whatever the file is called: BMP is
    // decoded here, PNG, JPEG and TIFF by decodeOtherImageFormat (decode/imageformat.h).
    // Alpha is ignored, channels of any width are scaled so their maximum reads 255, a palette
    // index beyond the palette reads black, and pixels that run-length data skips read as palette
    // colour 0. Each finished row is handed to rows, when given, while it is still in the cache.
    // On failure throws Error "cannot read PATH: REASON" (file missing or unreadable, not a
    // BMP, PNG, JPEG or TIFF file, truncated or corrupt data, a size beyond kMaxDecodedBytes or
    // beyond what the file holds); the plane's contents are then unspecified.
    void decode(const QString &path, GrayPlane &plane, RowConsumer *rows = nullptr);

    // The same for fd, open for reading on path as openInputFile gives it, so a caller that has
    // looked the file up reads what it found without opening it again. fd is closed in every case.
    void decodeOpenFile(int fd, const QString &path, GrayPlane &plane, RowConsumer *rows = nullptr);

private:
    WorkingBuffer block_;
};

// The same for a bitmap held in memory; name stands for the file in messages.
void decodeBitmap(const QByteArray &bytes, const QString &name, GrayPlane &plane,
                  RowConsumer *rows = nullptr);

} // namespace digitprep
