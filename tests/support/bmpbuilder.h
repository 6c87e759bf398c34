#pragma once

// Builds BMP files byte by byte for tests, so a fixture can be stored in exactly the variant a
// test is about (Qt's own writer only produces 24-bit and palette files).

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QVector>
#include <QtEndian>

namespace testsupport {

enum class BmpKind {
    Rgb24,    // BI_RGB, 3 bytes a pixel
    Rgb32,    // BI_RGB, 4 bytes a pixel, the fourth byte unused
    Palette8, // BI_RGB, 8-bit indices into a palette of the picture's distinct colours
    Rgb555,   // BI_RGB, 16 bits: 5 bits a channel
    Rgb565,   // BI_BITFIELDS, 16 bits: masks 0xF800, 0x07E0, 0x001F
};

namespace detail {

inline void put16(QByteArray &out, quint16 value)
{
    const quint16 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&le), 2);
}

inline void put32(QByteArray &out, quint32 value)
{
    const quint32 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&le), 4);
}

// The 14-byte file header and a 40-byte info header, for pixel data of imageBytes bytes after a
// colour table (and bit fields) of tableBytes bytes. height is stored as given: negative for
// top-down rows.
inline void appendHeaders(QByteArray &out, int width, int height, int bits, quint32 compression,
                          quint32 imageBytes, quint32 tableBytes, quint32 colours)
{
    const quint32 offset = 14 + 40 + tableBytes;
    out.append("BM", 2);
    put32(out, offset + imageBytes);
    put32(out, 0);
    put32(out, offset);
    put32(out, 40);
    put32(out, quint32(width));
    put32(out, quint32(height));
    put16(out, 1);
    put16(out, quint16(bits));
    put32(out, compression);
    put32(out, imageBytes);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, colours);
    put32(out, 0);
}

// The colour table in 4-byte entries: blue, green, red and a zero.
inline void appendPalette(QByteArray &out, const QVector<QRgb> &palette)
{
    for (QRgb colour : palette) {
        out.append(char(qBlue(colour)));
        out.append(char(qGreen(colour)));
        out.append(char(qRed(colour)));
        out.append(char(0));
    }
}

inline int bitsPerPixel(BmpKind kind)
{
    switch (kind) {
    case BmpKind::Rgb24:
        return 24;
    case BmpKind::Rgb32:
        return 32;
    case BmpKind::Palette8:
        return 8;
    case BmpKind::Rgb555:
    case BmpKind::Rgb565:
        return 16;
    }
    return 0;
}

} // namespace detail

// The picture stored as a BMP of the given kind; rows bottom-up unless topDown (negative height).
// Returns an empty array when a Palette8 picture has more than 256 colours.
inline QByteArray buildBmp(const QImage &picture, BmpKind kind, bool topDown = false)
{
    using namespace detail;
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const int width = image.width();
    const int height = image.height();
    const int bpp = bitsPerPixel(kind);

    QVector<QRgb> palette;
    if (kind == BmpKind::Palette8) {
        for (int y = 0; y < height; ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < width; ++x)
                if (!palette.contains(line[x] | 0xFF000000u))
                    palette.append(line[x] | 0xFF000000u);
        }
        if (palette.size() > 256)
            return {};
    }
    const bool bitfields = kind == BmpKind::Rgb565;
    const int stride = ((width * bpp + 31) / 32) * 4;
    const quint32 tableBytes = quint32(palette.size()) * 4 + (bitfields ? 12 : 0);
    const quint32 imageBytes = quint32(stride) * quint32(height);

    QByteArray out;
    appendHeaders(out, width, topDown ? -height : height, bpp, bitfields ? 3 : 0, imageBytes, tableBytes,
                  quint32(palette.size()));
    if (bitfields) {
        put32(out, 0xF800);
        put32(out, 0x07E0);
        put32(out, 0x001F);
    }
    appendPalette(out, palette);
    for (int i = 0; i < height; ++i) {
        const int y = topDown ? i : height - 1 - i;
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        QByteArray row;
        for (int x = 0; x < width; ++x) {
            const QRgb c = line[x];
            switch (kind) {
            case BmpKind::Rgb24:
                row.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
                break;
            case BmpKind::Rgb32:
                row.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c))).append(char(0));
                break;
            case BmpKind::Palette8:
                row.append(char(palette.indexOf(c | 0xFF000000u)));
                break;
            case BmpKind::Rgb555:
                put16(row, quint16(((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3)));
                break;
            case BmpKind::Rgb565:
                put16(row, quint16(((qRed(c) >> 3) << 11) | ((qGreen(c) >> 2) << 5) | (qBlue(c) >> 3)));
                break;
            }
        }
        row.append(QByteArray(stride - row.size(), '\0'));
        out.append(row);
    }
    return out;
}

// A run-length encoded bitmap of 8 or 4 bits a pixel (BI_RLE8, BI_RLE4) holding the given codes,
// with the given palette of distinct colours: the headers and palette of an 8-bit bitmap,
// retargeted.
inline QByteArray buildRleBmp(int bits, int width, int height, const QVector<QRgb> &palette,
                              const QByteArray &codes)
{
    QImage strip(int(palette.size()), 1, QImage::Format_RGB32);
    for (int i = 0; i < palette.size(); ++i)
        strip.setPixel(i, 0, palette[i]);
    QByteArray out = buildBmp(strip, BmpKind::Palette8);
    const quint32 offset = qFromLittleEndian<quint32>(out.constData() + 10);
    out.truncate(int(offset));
    out.append(codes);
    qToLittleEndian(quint32(out.size()), out.data() + 2);
    qToLittleEndian(qint32(width), out.data() + 18);
    qToLittleEndian(qint32(height), out.data() + 22);
    qToLittleEndian(quint16(bits), out.data() + 28);
    qToLittleEndian(quint32(bits == 8 ? 1 : 2), out.data() + 30);
    qToLittleEndian(quint32(codes.size()), out.data() + 34);
    return out;
}

// The same bitmap with an info header of `size` bytes instead of 40: the fields beyond 40 bytes
// zero, those beyond `size` left out (an OS/2 2.x header may stop after any field).
inline QByteArray withInfoHeaderSize(const QByteArray &bmp, int size)
{
    QByteArray out = bmp.left(14 + qMin(size, 40));
    out.append(QByteArray(qMax(size - 40, 0), '\0'));
    out.append(bmp.mid(14 + 40));
    qToLittleEndian(quint32(out.size()), out.data() + 2);
    const quint32 offset = qFromLittleEndian<quint32>(bmp.constData() + 10);
    qToLittleEndian(quint32(offset + size - 40), out.data() + 10);
    qToLittleEndian(quint32(size), out.data() + 14);
    return out;
}

// The headers and palette of an uncompressed bitmap of `bits` bits a pixel (1, 2, 4 or 8), bottom-up;
// the caller appends height rows of indexedBmpStride(bits, width) bytes.
inline int indexedBmpStride(int bits, int width)
{
    return (width * bits + 31) / 32 * 4;
}

inline QByteArray indexedBmpHeader(const QVector<QRgb> &palette, int bits, int width, int height)
{
    using namespace detail;
    const quint32 imageBytes = quint32(indexedBmpStride(bits, width)) * quint32(height);
    QByteArray out;
    appendHeaders(out, width, height, bits, 0, imageBytes, quint32(palette.size()) * 4,
                  quint32(palette.size()));
    appendPalette(out, palette);
    return out;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace testsupport
