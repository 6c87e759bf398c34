#include "decode/bmp/header.h"

#include "decode/decodeerror.h"
#include "decode/decodetarget.h"

#include <QtAlgorithms>
#include <QtEndian>

#include <algorithm>

namespace digitprep {

namespace {

constexpr std::int64_t kFileHeaderBytes = 14;
constexpr std::int64_t kCoreHeaderBytes = 12; // OS/2 1.x: 16-bit sizes, 3-byte palette entries
constexpr std::int64_t kInfoHeaderBytes = 40; // Windows 3.x
constexpr std::int64_t kMaskOffset = kFileHeaderBytes + kInfoHeaderBytes;

enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3, // OS/2 2.x: Huffman 1D
    kJpeg = 4,      // OS/2 2.x: RLE24
    kPng = 5,
    kAlphaBitFields = 6,
};

std::uint16_t u16(const std::uint8_t *p)
{
    return qFromLittleEndian<quint16>(p);
}

std::uint32_t u32(const std::uint8_t *p)
{
    return qFromLittleEndian<quint32>(p);
}

std::int32_t s32(const std::uint8_t *p)
{
    return qFromLittleEndian<qint32>(p);
}

// OS/2 2.x headers are 16 to 64 bytes long; 40 is taken as Windows, since the two cannot be told
// apart, and 52 and 56 are Windows' rarely seen versions 2 and 3.
bool isOs2InfoHeader(std::int64_t headerSize)
{
    return headerSize >= 16 && headerSize <= 64 && headerSize != 40 && headerSize != 52 && headerSize != 56;
}

bool isKnownHeaderSize(std::int64_t headerSize)
{
    return headerSize == kCoreHeaderBytes || (headerSize >= 16 && headerSize <= 64) || headerSize == 108
           || headerSize == 124;
}

// A mask must be one run of set bits that fits in the pixel.
bool isUsableMask(std::uint32_t mask, int bitsPerPixel)
{
    if (bitsPerPixel < 32 && mask >> bitsPerPixel)
        return false;
    if (mask == 0)
        return true;
    const std::uint32_t run = mask >> qCountTrailingZeroBits(mask);
    return (run & (run + 1)) == 0;
}

// The colour table holds the colours the header declares (all 2^bits when it declares none),
// never more than an index can reach, and never reaches into the pixel data: an OS/2 1.x file
// declares no count and is known by its table's size alone. The caller has checked that
// tableStart <= pixelOffset, and head holds every byte up to the table's end.
std::vector<QRgb> readPalette(const std::uint8_t *head, std::int64_t tableStart, std::int64_t pixelOffset,
                              int entryBytes, std::uint32_t coloursUsed, int bitsPerPixel)
{
    const std::int64_t indexable = std::int64_t(1) << bitsPerPixel;
    std::int64_t count = coloursUsed != 0 ? std::min<std::int64_t>(coloursUsed, indexable) : indexable;
    count = std::min(count, (pixelOffset - tableStart) / entryBytes);
    std::vector<QRgb> palette;
    palette.reserve(std::size_t(count));
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint8_t *entry = head + tableStart + i * entryBytes;
        palette.push_back(qRgb(entry[2], entry[1], entry[0]));
    }
    return palette;
}

// The fields of the headers that decide how the pixel data is read, before they are checked
// against each other. An OS/2 2.x header may stop after any field; the missing ones are zero.
struct BmpFields
{
    std::int64_t headerSize = 0;
    bool core = false; // OS/2 1.x: 16-bit sizes, 3-byte palette entries
    std::int64_t width = 0;
    std::int64_t storedHeight = 0; // negative for top-down rows
    int bitsPerPixel = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t coloursUsed = 0;
    std::int64_t pixelOffset = 0;
};

// Reads the file header and the info header, and refuses what is not a BMP file, a header cut
// short or of an unknown size, and sizes no bitmap can have. The colour planes field, always 1
// in a bitmap written by the book, says nothing about the pixels, so it is not looked at.
BmpFields readFields(const std::uint8_t *head, std::int64_t headSize)
{
    // The decoder sends other formats to their readers before this point, and says what it takes.
    if (headSize < 2 || head[0] != 'B' || head[1] != 'M')
        throw DecodeError(QStringLiteral("not a BMP file"));
    if (headSize < kFileHeaderBytes + 4)
        throw DecodeError(QStringLiteral("the file ends inside its header"));
    BmpFields fields;
    fields.headerSize = u32(head + kFileHeaderBytes);
    if (!isKnownHeaderSize(fields.headerSize))
        throw DecodeError(QStringLiteral("unknown header size %1").arg(fields.headerSize));
    if (headSize < kFileHeaderBytes + fields.headerSize)
        throw DecodeError(QStringLiteral("the file ends inside its header"));

    const std::uint8_t *info = head + kFileHeaderBytes;
    fields.core = fields.headerSize == kCoreHeaderBytes;
    fields.width = fields.core ? u16(info + 4) : s32(info + 4);
    fields.storedHeight = fields.core ? u16(info + 6) : s32(info + 8);
    fields.bitsPerPixel = fields.core ? u16(info + 10) : u16(info + 14);
    fields.compression = fields.headerSize >= 20 ? u32(info + 16) : kRgb;
    fields.coloursUsed = fields.headerSize >= 36 ? u32(info + 32) : 0;
    fields.pixelOffset = u32(head + 10);

    if (fields.width <= 0)
        throw DecodeError(QStringLiteral("invalid width %1").arg(fields.width));
    if (fields.storedHeight == 0)
        throw DecodeError(QStringLiteral("invalid height 0"));
    return fields;
}

// Sets layout's encoding (and a Direct layout's masks) from the compression and depth, and
// refuses the variants we do not decode and depths that do not go with their compression.
void chooseEncoding(const BmpFields &fields, const std::uint8_t *head, std::int64_t headSize,
                    BmpLayout &layout)
{
    const int bitsPerPixel = fields.bitsPerPixel;
    const auto unsupported = [&](const QString &what) {
        return DecodeError(QStringLiteral("%1 is not supported").arg(what));
    };
    const auto badDepth = [&]() {
        return DecodeError(QStringLiteral("invalid bits per pixel %1 for compression %2")
                               .arg(bitsPerPixel)
                               .arg(fields.compression));
    };
    const bool os2 = isOs2InfoHeader(fields.headerSize);
    switch (fields.compression) {
    case kRgb:
        if (bitsPerPixel == 1 || bitsPerPixel == 2 || bitsPerPixel == 4 || bitsPerPixel == 8) {
            layout.encoding = BmpEncoding::Indexed;
        } else if (bitsPerPixel == 16) {
            layout.encoding = BmpEncoding::Direct;
            layout.masks = {0x7C00, 0x03E0, 0x001F};
        } else if (bitsPerPixel == 24 || bitsPerPixel == 32) {
            layout.encoding = BmpEncoding::Direct;
            layout.masks = {0xFF0000, 0x00FF00, 0x0000FF};
        } else if (bitsPerPixel == 64) {
            throw unsupported(QStringLiteral("a depth of 64 bits per pixel"));
        } else {
            throw DecodeError(QStringLiteral("invalid bits per pixel %1").arg(bitsPerPixel));
        }
        return;
    case kRle8:
        if (bitsPerPixel != 8)
            throw badDepth();
        layout.encoding = BmpEncoding::Rle8;
        return;
    case kRle4:
        if (bitsPerPixel != 4)
            throw badDepth();
        layout.encoding = BmpEncoding::Rle4;
        return;
    case kBitFields:
    case kAlphaBitFields:
        if (os2)
            throw unsupported(QStringLiteral("Huffman compression"));
        if (bitsPerPixel != 16 && bitsPerPixel != 32)
            throw badDepth();
        // The masks sit where a version 2 header keeps them, inside it or right after a
        // 40-byte header.
        if (headSize < kMaskOffset + 12)
            throw DecodeError(QStringLiteral("the file ends inside its colour masks"));
        layout.encoding = BmpEncoding::Direct;
        layout.masks = {u32(head + kMaskOffset), u32(head + kMaskOffset + 4), u32(head + kMaskOffset + 8)};
        for (std::uint32_t mask : layout.masks)
            if (!isUsableMask(mask, bitsPerPixel))
                throw DecodeError(QStringLiteral("invalid colour mask 0x%1").arg(mask, 0, 16));
        return;
    case kJpeg:
        throw unsupported(os2 ? QStringLiteral("RLE24 compression") : QStringLiteral("embedded JPEG data"));
    case kPng:
        throw unsupported(QStringLiteral("embedded PNG data"));
    default:
        throw DecodeError(QStringLiteral("unknown compression %1").arg(fields.compression));
    }
}

// Where the colour table starts: after the info header, and after the masks that follow a
// 40-byte one.
std::int64_t colourTableStart(const BmpFields &fields)
{
    std::int64_t start = kFileHeaderBytes + fields.headerSize;
    if (fields.headerSize == kInfoHeaderBytes && fields.compression == kBitFields)
        start += 12;
    else if (fields.headerSize == kInfoHeaderBytes && fields.compression == kAlphaBitFields)
        start += 16;
    return start;
}

// Sets layout's size, row order, pixel offset and row lengths, and refuses a size beyond
// kMaxDecodedBytes, pixel data that starts inside the
// headers or past the file's end, and uncompressed pixel data the file does not hold in full.
void checkExtent(const BmpFields &fields, std::int64_t fileSize, BmpLayout &layout)
{
    const std::int64_t height = fields.storedHeight < 0 ? -fields.storedHeight : fields.storedHeight;
    checkDecodedSize(fields.width, height);
    layout.width = int(fields.width);
    layout.height = int(height);
    layout.topDown = fields.storedHeight < 0;

    layout.pixelOffset = fields.pixelOffset;
    if (layout.pixelOffset < colourTableStart(fields))
        throw DecodeError(
            QStringLiteral("the pixel data offset %1 points into the header").arg(layout.pixelOffset));
    if (layout.pixelOffset >= fileSize)
        throw DecodeError(QStringLiteral("the file ends before its pixel data"));

    layout.rowBytes = (std::int64_t(layout.width) * layout.bitsPerPixel + 7) / 8;
    layout.stride = (std::int64_t(layout.width) * layout.bitsPerPixel + 31) / 32 * 4;
    if (!layout.isCompressed()) {
        const std::int64_t needed = layout.uncompressedBytes();
        const std::int64_t present = fileSize - layout.pixelOffset;
        if (present < needed)
            throw DecodeError(QStringLiteral("the file ends inside its pixel data (%1 of %2 bytes)")
                                  .arg(present)
                                  .arg(needed));
    }
}

} // namespace

BmpLayout parseBmpHeader(const std::uint8_t *head, std::int64_t headSize, std::int64_t fileSize)
{
    const BmpFields fields = readFields(head, headSize);
    BmpLayout layout;
    layout.bitsPerPixel = fields.bitsPerPixel;
    chooseEncoding(fields, head, headSize, layout);
    checkExtent(fields, fileSize, layout);
    if (layout.encoding != BmpEncoding::Direct)
        layout.palette = readPalette(head, colourTableStart(fields), layout.pixelOffset, fields.core ? 3 : 4,
                                     fields.coloursUsed, fields.bitsPerPixel);
    return layout;
}

} // namespace digitprep
