/*
 * Decodes a picture from a path, an open descriptor, a byte array or a device into a gray plane,
 * or only finds out what memory that would take. Both jobs pass through the same format switch and
 * differ in the DecodeTarget given to it: one fills the plane and serves the row consumer, the
 * other leaves the switch by throwing SizeFound. Reasons thrown without a file name become a named
 * error when decoding and an empty result when probing. A decoder object lends one working block
 * to all its calls, so they must not overlap.
 */
#include "decode/bitmapdecoder.h"

#include "base/error.h"
#include "base/inputfile.h"
#include "decode/bmp/reader.h"
#include "decode/decodeerror.h"
#include "decode/imageformat.h"
#include "decode/jpegreader.h"
#include "decode/pngreader.h"
#include "decode/tiffreader.h"

#include <QBuffer>
#include <QFile>

#include <cerrno>
#include <new>

#include <unistd.h>

namespace digitprep {

namespace {

// A consumer that takes nothing, for callers that only want the plane.
class NoRows final : public RowConsumer
{
public:
    void beginImage(int, int) override {}
    void takeRow(int, const std::uint8_t *) override {}
};

// The one place that tells the formats apart: the content, never the name, decides. The picture
// is then turned as it is shown.
void decodeContent(QIODevice &device, std::int64_t size, WorkingBuffer &block, DecodeTarget &target)
{
    // Peeking leaves the device's position alone, so the chosen reader still sees the signature
    // bytes.
    switch (formatFromContent(device.peek(kFormatSignatureBytes), size)) {
    case ImageFormat::Bmp:
        decodeBmp(device, size, block, target);
        break;
    case ImageFormat::Png:
        decodePng(device, target);
        break;
    case ImageFormat::Jpeg:
        decodeJpeg(device, target);
        break;
    case ImageFormat::Tiff:
        decodeTiff(device, size, target);
        break;
    }
    target.finish();
}

// Where the readers' reasons get the file's name.
void decodeNamed(QIODevice &device, std::int64_t size, const QString &name, GrayPlane &plane,
                 WorkingBuffer &block, RowConsumer *consumer)
{
    // Declared before target, which may refer to it, so that it is destroyed after it.
    NoRows noRows;
    // Built outside the try block because the out-of-memory handler asks it whether a size was
    // declared.
    DecodeTarget target(plane, consumer ? *consumer : noRows);
    try {
        decodeContent(device, size, block, target);
    } catch (const DecodeError &error) {
        throw readError(name, error.reason());
    } catch (const std::bad_alloc &) {
        // A bitmap within the size limit can still need more memory than the process may use.
        if (!target.declared())
            throw readError(name, QStringLiteral("not enough memory to read its header"));
        throw readError(name, QStringLiteral("not enough memory for its %1 x %2 pixels")
                                  .arg(target.size().width)
                                  .arg(target.size().height));
    }
}

// What the headers read from device tell; empty when there is nothing to be had.
std::optional<DecodeMemory> probeDevice(QIODevice &device)
{
    DecodeTarget target = DecodeTarget::sizeOnly();
    WorkingBuffer block;
    try {
        // SizeFound is the expected way out of this call; returning normally ends in the empty
        // result below.
        decodeContent(device, device.size(), block, target);
    } catch (const DecodeTarget::SizeFound &) {
        return target.memory();
    } catch (const DecodeError &) {
    } catch (const std::bad_alloc &) {
    }
    return std::nullopt;
}

} // namespace

std::optional<DecodeMemory> probeDecodeMemory(int fd)
{
    std::optional<DecodeMemory> memory;
    {
        // The inner scope destroys the QFile before the offset is reset, so nothing it does to fd
        // can come after the rewind.
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            return memory;
        memory = probeDevice(file);
    }
    ::lseek(fd, 0, SEEK_SET);
    return memory;
}

std::optional<DecodeMemory> probeDecodeMemory(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    std::optional<DecodeMemory> memory = probeDevice(buffer);
    if (memory)
        memory->file = bytes.size();
    return memory;
}

void BitmapFileDecoder::decode(const QString &path, GrayPlane &plane, RowConsumer *rows)
{
    decodeOpenFile(openExistingInputFile(path), path, plane, rows);
}

void BitmapFileDecoder::decodeOpenFile(int fd, const QString &path, GrayPlane &plane, RowConsumer *rows)
{
    QFile file;
    // Once open, the QFile owns fd and closes it even when decoding throws; after a failed open it
    // must be closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        // The reason is a fixed code, not errno, which close may have changed.
        throw readError(path, systemReason(EBADF));
    }
    decodeNamed(file, file.size(), path, plane, block_, rows);
}

void BitmapFileDecoder::decodeBytes(const QByteArray &bytes, const QString &name, GrayPlane &plane,
                                    RowConsumer *rows)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    decodeNamed(buffer, buffer.size(), name, plane, block_, rows);
}

void decodeBitmap(const QByteArray &bytes, const QString &name, GrayPlane &plane, RowConsumer *rows)
{
    // The temporary decoder, and its block with it, lasts only for this statement.
    BitmapFileDecoder().decodeBytes(bytes, name, plane, rows);
}

void decodeBitmap(QIODevice &device, const QString &name, GrayPlane &plane, RowConsumer *rows)
{
    WorkingBuffer block;
    decodeNamed(device, device.size(), name, plane, block, rows);
}

} // namespace digitprep
