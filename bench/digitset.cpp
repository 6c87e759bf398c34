#include "digitset.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <zlib.h>

namespace bench {

namespace {

constexpr std::uint8_t kInk = 24;
constexpr std::uint8_t kPaper = 255;
// Palette indices of the 8-bit sets.
constexpr std::uint8_t kPaperIndex = 0;
constexpr std::uint8_t kInkIndex = 1;
// Every file is written in pieces of one page. Debian 12's kernel keeps any file in the page
// cache in pages of that size, however it was written; newer kernels keep a file written in
// larger pieces in larger pages, which read back faster, so the piece size would decide the
// yardstick a.
constexpr std::size_t kWritePieceBytes = 4096;

int bytesPerPixel(PixelDepth depth)
{
    return depth == PixelDepth::Palette8 ? 1 : 3;
}

// Rows are padded to a multiple of four bytes.
std::uint32_t rowStride(int width, PixelDepth depth)
{
    return (std::uint32_t(width) * std::uint32_t(bytesPerPixel(depth)) + 3) / 4 * 4;
}

// A filled rectangle [left, right) x [top, bottom) of a digit.
struct Stroke
{
    int left;
    int top;
    int right;
    int bottom;
};

// Segment bits a..g of the digits 0..9 (a top, b top right, c bottom right, d bottom,
// e bottom left, f top left, g middle).
constexpr std::array<std::uint8_t, 10> kSegments = {
    0b0111111, 0b0000110, 0b1011011, 0b1001111, 0b1100110,
    0b1101101, 0b1111101, 0b0000111, 0b1111111, 0b1101111,
};

// The strokes of one digit. Each digit sits slightly further right than the one before, so the
// ten ink rectangles differ.
std::vector<Stroke> digitStrokes(int digit, int width, int height)
{
    const int thickness = std::max(1, std::min(width, height) / 10);
    const int shift = (digit - 5) * width / 80;
    const int left = width / 6 + shift;
    const int right = width - width / 6 + shift;
    const int top = height / 8;
    const int bottom = height - height / 8;
    const int middle = (top + bottom) / 2;

    const std::array<Stroke, 7> segments = {{
        {left, top, right, top + thickness},                                       // a
        {right - thickness, top, right, middle},                                   // b
        {right - thickness, middle, right, bottom},                                // c
        {left, bottom - thickness, right, bottom},                                 // d
        {left, middle, left + thickness, bottom},                                  // e
        {left, top, left + thickness, middle},                                     // f
        {left, middle - thickness / 2, right, middle - thickness / 2 + thickness}, // g
    }};
    std::vector<Stroke> strokes;
    for (int s = 0; s < 7; ++s)
        if (kSegments[digit] >> s & 1)
            strokes.push_back(segments[s]);
    return strokes;
}

// BITMAPFILEHEADER + BITMAPINFOHEADER (+ palette), little-endian.
std::vector<std::uint8_t> fileHeader(int width, int height, PixelDepth depth, std::uint32_t imageBytes)
{
    const std::uint32_t paletteBytes = depth == PixelDepth::Palette8 ? 2 * 4 : 0;
    const std::uint32_t offset = 14 + 40 + paletteBytes;
    std::vector<std::uint8_t> header(offset, 0);
    auto put16 = [&](int at, std::uint16_t value) { qToLittleEndian(value, header.data() + at); };
    auto put32 = [&](int at, std::uint32_t value) { qToLittleEndian(value, header.data() + at); };
    header[0] = 'B';
    header[1] = 'M';
    put32(2, offset + imageBytes);
    put32(10, offset);
    put32(14, 40);
    put32(18, std::uint32_t(width));
    put32(22, std::uint32_t(height));
    put16(26, 1);
    put16(28, depth == PixelDepth::Palette8 ? 8 : 24);
    put32(34, imageBytes);
    put32(38, 2835);
    put32(42, 2835);
    if (depth == PixelDepth::Palette8) {
        put32(46, 2);
        std::memset(header.data() + 54 + 4 * kPaperIndex, kPaper, 3);
        std::memset(header.data() + 54 + 4 * kInkIndex, kInk, 3);
    }
    return header;
}

void writeDigit(const QString &path, int digit, int width, int height, PixelDepth depth)
{
    const std::size_t pixelBytes = std::size_t(bytesPerPixel(depth));
    const std::uint32_t stride = rowStride(width, depth);
    const std::uint8_t paper = depth == PixelDepth::Palette8 ? kPaperIndex : kPaper;
    const std::uint8_t ink = depth == PixelDepth::Palette8 ? kInkIndex : kInk;
    const std::vector<Stroke> strokes = digitStrokes(digit, width, height);

    std::FILE *file = std::fopen(qPrintable(path), "wb");
    if (!file)
        throw std::runtime_error("cannot write " + path.toStdString());
    // stdio hands a write longer than its buffer straight to the system, so rows are passed to it
    // in pieces no longer than the buffer, and every write is one whole piece.
    std::vector<char> buffer(kWritePieceBytes);
    std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    const std::vector<std::uint8_t> header = fileHeader(width, height, depth, stride * std::uint32_t(height));
    bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();

    // Ink and paper are grey, so every channel of a pixel holds the same byte and a run of
    // pixels is one memset, whatever the depth.
    std::vector<std::uint8_t> row(stride, 0);
    for (int stored = 0; stored < height && ok; ++stored) {
        const int y = height - 1 - stored;
        std::memset(row.data(), paper, width * pixelBytes);
        for (const Stroke &stroke : strokes)
            if (y >= stroke.top && y < stroke.bottom)
                std::memset(row.data() + stroke.left * pixelBytes, ink,
                            (stroke.right - stroke.left) * pixelBytes);
        for (std::size_t at = 0; at < row.size() && ok; at += kWritePieceBytes) {
            const std::size_t piece = std::min(kWritePieceBytes, row.size() - at);
            ok = std::fwrite(row.data() + at, 1, piece, file) == piece;
        }
    }
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        throw std::runtime_error("cannot write " + path.toStdString());
}

// A PNG chunk: length, type, data and the CRC of type and data.
void appendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    char length[4];
    qToBigEndian(quint32(data.size()), length);
    png.append(length, 4);
    const QByteArray typed = QByteArray(type, 4) + data;
    png += typed;
    char crc[4];
    qToBigEndian(quint32(::crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()))),
                 crc);
    png.append(crc, 4);
}

} // namespace

std::int64_t writeDigitSet(const QString &directory, int width, int height, PixelDepth depth)
{
    for (int digit = 0; digit <= 9; ++digit)
        writeDigit(directory + QStringLiteral("/%1.bmp").arg(digit), digit, width, height, depth);
    return std::int64_t(fileHeader(width, height, depth, 0).size())
           + std::int64_t(rowStride(width, depth)) * height;
}

QByteArray digitPng(int digit, int width, int height)
{
    const std::vector<Stroke> strokes = digitStrokes(digit, width, height);
    // Each row is its filter byte (0, none) and its grey values, top to bottom.
    QByteArray rows;
    rows.reserve((width + 1) * height);
    QByteArray row(width + 1, char(kPaper));
    for (int y = 0; y < height; ++y) {
        std::memset(row.data(), kPaper, std::size_t(width) + 1);
        row[0] = 0;
        for (const Stroke &stroke : strokes)
            if (y >= stroke.top && y < stroke.bottom)
                std::memset(row.data() + 1 + stroke.left, kInk, std::size_t(stroke.right - stroke.left));
        rows += row;
    }
    uLongf packedBytes = ::compressBound(uLong(rows.size()));
    QByteArray packed(qsizetype(packedBytes), Qt::Uninitialized);
    if (::compress2(reinterpret_cast<Bytef *>(packed.data()), &packedBytes,
                    reinterpret_cast<const Bytef *>(rows.constData()), uLong(rows.size()), 6)
        != Z_OK)
        throw std::runtime_error("cannot compress a PNG's rows");
    packed.truncate(qsizetype(packedBytes));

    QByteArray header(13, 0);
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    header[8] = 8; // bits a sample; colour type 0 (grey), standard compression and filters, no interlace
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", QByteArray());
    return png;
}

} // namespace bench
