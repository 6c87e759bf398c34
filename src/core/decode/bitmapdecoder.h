#pragma once

#include "base/error.h"
#include "decode/decodetarget.h"
#include "decode/grayplane.h"
#include "decode/rowconsumer.h"
#include "decode/workingmemory.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

namespace digitprep {

// What decoding the file open for reading on fd would hold at its peak: its plane, the stored
// rows of a picture shown with its axes swapped, the reader's and its library's buffers (and the
// BMP read block a BitmapFileDecoder keeps), with the size of the picture as shown; found as the
// decoder would find it, without decoding or allocating anything large. Cheap: only the headers
// are read (a PNG's metadata chunks are passed over on the way to its pixels). Empty when the
// file is no bitmap we read or its header is broken; decoding it then says why. fd is left open
// at offset 0.
std::optional<DecodeMemory> probeDecodeMemory(int fd);

// The same for a bitmap held in memory, its bytes counted as the file's.
std::optional<DecodeMemory> probeDecodeMemory(const QByteArray &bytes);

// Decodes bitmap files one after another, keeping the block it reads BMP data through from one
// file to the next.
class BitmapFileDecoder
{
public:
    // Decodes the bitmap file at path into plane (channel averages, see GrayPlane), reusing the
    // plane's allocation where it can. The content decides the format, whatever the file is
    // called: BMP, PNG, JPEG or TIFF, each read by its own reader (decode/bmp/reader.h,
    // pngreader.h, jpegreader.h, tiffreader.h) straight into the plane, a row or a band of rows
    // at a time. Alpha is ignored; channels of any width are scaled so their maximum reads 255.
    // The plane is the picture as shown: turned as its TIFF or EXIF orientation says.
    // Each finished row is handed to rows, when given, while it is still in the cache (a turned
    // picture's rows once it is turned).
    // On failure throws Error "cannot read PATH: REASON" (file missing or unreadable, not a
    // BMP, PNG, JPEG or TIFF file, truncated or corrupt data, a size beyond kMaxDecodedBytes or
    // beyond what the file holds, "not enough memory for its W x H pixels"); the plane's
    // contents are then unspecified. Nothing is written to standard error.
    void decode(const QString &path, GrayPlane &plane, RowConsumer *rows = nullptr);

    // The same for fd, open for reading on path as openInputFile gives it, so a caller that has
    // looked the file up reads what it found without opening it again. fd is closed in every case.
    void decodeOpenFile(int fd, const QString &path, GrayPlane &plane, RowConsumer *rows = nullptr);

    // The same for a bitmap held in memory; name stands for the file in messages.
    void decodeBytes(const QByteArray &bytes, const QString &name, GrayPlane &plane,
                     RowConsumer *rows = nullptr);

    // Gives back the memory kept for the next file.
    void release() { block_.release(); }

private:
    WorkingBuffer block_;
};

// BitmapFileDecoder::decodeBytes, for a caller that keeps no decoder from one bitmap to the next.
void decodeBitmap(const QByteArray &bytes, const QString &name, GrayPlane &plane,
                  RowConsumer *rows = nullptr);

// The same for device, open for reading at position 0; its size() is the file's size.
void decodeBitmap(QIODevice &device, const QString &name, GrayPlane &plane, RowConsumer *rows = nullptr);

} // namespace digitprep
