#pragma once

// PNG, JPEG and TIFF fixtures written by the formats' own libraries, so that every variant a
// reader must take can be made in a test, down to the hostile ones.

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace testsupport {

// A picture as stored samples: channels samples of depth bits a pixel, rows top to bottom.
struct Samples
{
    int width = 0;
    int height = 0;
    int channels = 1;
    int depth = 8;
    std::vector<quint32> values; // (y * width + x) * channels + c

    Samples(int w, int h, int c, int d)
        : width(w), height(h), channels(c), depth(d), values(std::size_t(w) * h * c)
    {
    }
    quint32 &at(int x, int y, int c) { return values[(std::size_t(y) * width + x) * channels + c]; }
    quint32 at(int x, int y, int c) const { return values[(std::size_t(y) * width + x) * channels + c]; }
};

// The 8-bit RGB samples of a picture.
inline Samples samplesOf(const QImage &image)
{
    const QImage picture = image.convertToFormat(QImage::Format_RGB32);
    Samples samples(picture.width(), picture.height(), 3, 8);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            samples.at(x, y, 0) = quint32(qRed(c));
            samples.at(x, y, 1) = quint32(qGreen(c));
            samples.at(x, y, 2) = quint32(qBlue(c));
        }
    return samples;
}

namespace detail {

// Packs one row of samples, high bit first, each row starting on a byte: the layout of PNG and
// TIFF rows of any depth (16-bit samples big-endian for PNG, native for TIFF).
inline std::vector<unsigned char> packRow(const Samples &s, int y, int firstChannel, int channels,
                                          bool bigEndian)
{
    const std::size_t bits = std::size_t(s.width) * channels * s.depth;
    std::vector<unsigned char> row((bits + 7) / 8);
    std::size_t bit = 0;
    for (int x = 0; x < s.width; ++x)
        for (int c = firstChannel; c < firstChannel + channels; ++c) {
            const quint32 v = s.at(x, y, c);
            if (s.depth == 16) {
                const quint16 w = quint16(v);
                if (bigEndian) {
                    row[bit / 8] = uchar(w >> 8);
                    row[bit / 8 + 1] = uchar(w);
                } else {
                    std::memcpy(&row[bit / 8], &w, 2);
                }
            } else if (s.depth == 32) {
                std::memcpy(&row[bit / 8], &v, 4);
            } else {
                for (int b = s.depth - 1; b >= 0; --b, ++bit)
                    if ((v >> b) & 1)
                        row[bit / 8] |= uchar(0x80 >> (bit % 8));
                continue;
            }
            bit += std::size_t(s.depth);
        }
    return row;
}

inline void appendPng(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

inline void flushPng(png_structp) {}

} // namespace detail

// A chunk to put before the image data, as it is (its CRC is computed).
struct PngChunk
{
    QByteArray name;
    QByteArray data;
};

// A PNG of the samples in colourType (PNG_COLOR_TYPE_*), interlaced or not, with palette for a
// palette image, then the extra chunks, repeated `repeat` times.
inline QByteArray writePng(const Samples &s, int colourType, bool interlaced,
                           const std::vector<QRgb> &palette = {}, const std::vector<PngChunk> &extra = {},
                           int repeat = 1)
{
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
        qFatal("libpng cannot write the fixture");
    png_set_write_fn(png, &out, detail::appendPng, detail::flushPng);
    png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.depth, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> entries;
    for (QRgb c : palette)
        entries.push_back({png_byte(qRed(c)), png_byte(qGreen(c)), png_byte(qBlue(c))});
    if (!entries.empty())
        png_set_PLTE(png, info, entries.data(), int(entries.size()));
    png_write_info(png, info);
    for (int r = 0; r < repeat; ++r)
        for (const PngChunk &chunk : extra)
            png_write_chunk(png, reinterpret_cast<png_const_bytep>(chunk.name.constData()),
                            reinterpret_cast<png_const_bytep>(chunk.data.constData()),
                            png_size_t(chunk.data.size()));
    std::vector<std::vector<unsigned char>> rows;
    std::vector<png_bytep> pointers;
    for (int y = 0; y < s.height; ++y)
        rows.push_back(detail::packRow(s, y, 0, s.channels, true));
    for (auto &row : rows)
        pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A JPEG of width x height 8-bit pixels of channels samples, 1 (grey), 3 (RGB) or 4 (CMYK, to be
// given inverted, as Adobe's writers store it and say so in their marker, which is written),
// each row filled by row(y, samples).
template<typename Row>
QByteArray writeJpeg(int width, int height, int channels, int quality, bool progressive, Row row)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = channels;
    info.in_color_space = channels == 1 ? JCS_GRAYSCALE : channels == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> samples(std::size_t(width) * std::size_t(channels));
    while (info.next_scanline < info.image_height) {
        row(int(info.next_scanline), samples.data());
        JSAMPROW pointer = samples.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray out(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

// The same for 8-bit samples.
inline QByteArray writeJpeg(const Samples &s, int quality, bool progressive)
{
    return writeJpeg(s.width, s.height, s.channels, quality, progressive, [&](int y, unsigned char *row) {
        for (int x = 0; x < s.width; ++x)
            for (int c = 0; c < s.channels; ++c)
                row[std::size_t(x) * s.channels + c] = uchar(s.at(x, y, c));
    });
}

// The JPEG with its frame header (baseline or progressive) claiming width x height.
inline QByteArray withJpegSize(QByteArray jpeg, quint16 width, quint16 height)
{
    qsizetype frame = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    if (frame < 0)
        frame = jpeg.indexOf(QByteArray("\xFF\xC2", 2));
    if (frame < 0)
        qFatal("no frame header in the JPEG fixture");
    qToBigEndian(height, jpeg.data() + frame + 5);
    qToBigEndian(width, jpeg.data() + frame + 7);
    return jpeg;
}

// An EXIF block (a TIFF header and one directory) holding only the orientation, in either byte
// order, as a JPEG's APP1 marker and a PNG's eXIf chunk hold it.
inline QByteArray exifBlock(quint16 orientation, bool bigEndian)
{
    QByteArray block(bigEndian ? "MM\0*" : "II*\0", 4);
    const auto put = [&](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            block.append(char(value >> (8 * (bigEndian ? bytes - 1 - i : i))));
    };
    put(8, 4);      // the directory's offset
    put(1, 2);      // one entry
    put(0x0112, 2); // Orientation
    put(3, 2);      // SHORT
    put(1, 4);
    put(orientation, 2);
    put(0, 2);
    put(0, 4); // no next directory
    return block;
}

// The JPEG with an APP1 marker holding payload, right after its start marker.
inline QByteArray withApp1(const QByteArray &jpeg, const QByteArray &payload)
{
    QByteArray marker("\xFF\xE1", 2);
    marker.append(char((payload.size() + 2) >> 8));
    marker.append(char(payload.size() + 2));
    return jpeg.left(2) + marker + payload + jpeg.mid(2);
}

// The JPEG with an APP1 marker holding block after "Exif\0\0", right after its start marker.
inline QByteArray withExif(const QByteArray &jpeg, const QByteArray &block)
{
    return withApp1(jpeg, QByteArray("Exif\0\0", 6) + block);
}

struct TiffOptions
{
    int photometric = PHOTOMETRIC_MINISBLACK;
    int compression = COMPRESSION_NONE;
    int sampleFormat = SAMPLEFORMAT_UINT;
    bool separate = false;
    bool bigTiff = false;
    int tileSize = 0;     // 0: strips
    int rowsPerStrip = 0; // 0: libtiff's default
    int extraSamples = 0;
    int extraKind = EXTRASAMPLE_UNASSALPHA;
    std::vector<QRgb> palette; // for a palette image, 16-bit entries v * 257
    int pages = 1;             // later pages hold the same size, all black
    int orientation = 0;       // the Orientation tag, when not 0
};

// A TIFF of the samples as libtiff writes it.
inline QByteArray writeTiff(const Samples &s, const TiffOptions &o)
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("fixture.tif")).toLocal8Bit();
    TIFF *tiff = TIFFOpen(path.constData(), o.bigTiff ? "w8" : "w");
    if (!tiff)
        qFatal("libtiff cannot write the fixture");
    for (int page = 0; page < o.pages; ++page) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(s.width));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(s.height));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(s.depth));
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(s.channels));
        TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, std::uint16_t(o.sampleFormat));
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, std::uint16_t(o.photometric));
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, std::uint16_t(o.compression));
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
                     std::uint16_t(o.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
        if (o.orientation != 0)
            TIFFSetField(tiff, TIFFTAG_ORIENTATION, std::uint16_t(o.orientation));
        if (o.compression == COMPRESSION_JPEG && o.photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        else if (o.photometric == PHOTOMETRIC_YCBCR) // one chroma sample a pixel
            TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, std::uint16_t(1), std::uint16_t(1));
        if (o.extraSamples > 0) {
            std::vector<std::uint16_t> kinds(std::size_t(o.extraSamples), std::uint16_t(o.extraKind));
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, std::uint16_t(o.extraSamples), kinds.data());
        }
        std::vector<std::uint16_t> red, green, blue;
        if (o.photometric == PHOTOMETRIC_PALETTE) {
            const std::size_t count = std::size_t(1) << s.depth;
            red.resize(count);
            green.resize(count);
            blue.resize(count);
            for (std::size_t i = 0; i < o.palette.size() && i < count; ++i) {
                red[i] = std::uint16_t(qRed(o.palette[i]) * 257);
                green[i] = std::uint16_t(qGreen(o.palette[i]) * 257);
                blue[i] = std::uint16_t(qBlue(o.palette[i]) * 257);
            }
            TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
        }
        const int planes = o.separate ? s.channels : 1;
        const int perPlane = o.separate ? 1 : s.channels;
        const bool black = page > 0;
        Samples blank(s.width, s.height, s.channels, s.depth);
        const Samples &source = black ? blank : s;
        if (o.tileSize > 0) {
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, std::uint32_t(o.tileSize));
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, std::uint32_t(o.tileSize));
            std::vector<unsigned char> tile(std::size_t(TIFFTileSize(tiff)));
            for (int p = 0; p < planes; ++p)
                for (int top = 0; top < s.height; top += o.tileSize)
                    for (int left = 0; left < s.width; left += o.tileSize) {
                        std::fill(tile.begin(), tile.end(), 0);
                        const tmsize_t rowBytes = TIFFTileRowSize(tiff);
                        for (int r = 0; r < o.tileSize && top + r < s.height; ++r) {
                            Samples piece(o.tileSize, 1, s.channels, s.depth);
                            for (int x = 0; x < o.tileSize && left + x < s.width; ++x)
                                for (int c = 0; c < s.channels; ++c)
                                    piece.at(x, 0, c) = source.at(left + x, top + r, c);
                            const auto packed =
                                detail::packRow(piece, 0, o.separate ? p : 0, perPlane, false);
                            std::memcpy(tile.data() + r * rowBytes, packed.data(),
                                        std::min<std::size_t>(packed.size(), std::size_t(rowBytes)));
                        }
                        TIFFWriteTile(tiff, tile.data(), std::uint32_t(left), std::uint32_t(top), 0,
                                      std::uint16_t(p));
                    }
        } else {
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
                         o.rowsPerStrip > 0 ? std::uint32_t(o.rowsPerStrip) : TIFFDefaultStripSize(tiff, 0));
            for (int p = 0; p < planes; ++p)
                for (int y = 0; y < s.height; ++y) {
                    auto packed = detail::packRow(source, y, o.separate ? p : 0, perPlane, false);
                    if (TIFFWriteScanline(tiff, packed.data(), std::uint32_t(y), std::uint16_t(p)) < 0)
                        qFatal("libtiff cannot write a fixture row");
                }
        }
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
    QFile file(QString::fromLocal8Bit(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace testsupport
