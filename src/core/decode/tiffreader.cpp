#include "decode/tiffreader.h"

#include "base/counted.h"
#include "decode/rowconverter.h"
#include "decode/decodeerror.h"

#include <QIODevice>

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace digitprep {

namespace {

// No single allocation libtiff makes for its own use (tag arrays, a strip's compressed bytes)
// may be larger than this.
constexpr tmsize_t kLargestLibtiffAllocation = tmsize_t(256) << 20;

// One reading position in the file, with what libtiff reported. Several may read one device,
// each for one plane of samples, so each keeps its own position and seeks before it reads.
struct TiffSource
{
    QIODevice *device = nullptr;
    std::int64_t size = 0;
    std::int64_t position = 0;
    char message[256] = {};
    int errorNumber = 0;
    QString deviceError;
};

tmsize_t readProc(thandle_t handle, void *data, tmsize_t length)
{
    TiffSource &source = *static_cast<TiffSource *>(handle);
    if (source.position >= source.size)
        return 0;
    if (source.device->pos() != source.position && !source.device->seek(source.position)) {
        source.deviceError = source.device->errorString();
        return -1;
    }
    tmsize_t done = 0;
    while (done < length) {
        const qint64 got = source.device->read(static_cast<char *>(data) + done, length - done);
        if (got < 0) {
            source.deviceError = source.device->errorString();
            return -1;
        }
        if (got == 0)
            break;
        done += tmsize_t(got);
    }
    source.position += done;
    return done;
}

tmsize_t writeProc(thandle_t, void *, tmsize_t)
{
    return -1;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence)
{
    TiffSource &source = *static_cast<TiffSource *>(handle);
    const std::int64_t base = whence == SEEK_CUR ? source.position : whence == SEEK_END ? source.size : 0;
    const std::int64_t position = base + std::int64_t(offset);
    // Past the end is allowed, as for a file: reading there gives nothing.
    if (position < 0 || std::uint64_t(offset) > std::uint64_t(INT64_MAX))
        return toff_t(-1);
    source.position = position;
    return toff_t(position);
}

int closeProc(thandle_t)
{
    return 0;
}

toff_t sizeProc(thandle_t handle)
{
    return toff_t(static_cast<TiffSource *>(handle)->size);
}

int mapProc(thandle_t, void **, toff_t *)
{
    return 0;
}

void unmapProc(thandle_t, void *, toff_t) {}

int onError(TIFF *, void *data, const char *, const char *format, va_list arguments)
{
    TiffSource &source = *static_cast<TiffSource *>(data);
    if (source.message[0] == '\0') {
        source.errorNumber = errno;
        std::vsnprintf(source.message, sizeof source.message, format, arguments);
    }
    return 1; // handled: nothing goes to standard error
}

int onWarning(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

// What the first directory's tags may hold in all, beyond the entries themselves; the positions
// and sizes of strips and tiles are left out, since libtiff reads those as it needs them. libtiff
// reads every tag it finds, each up to the size of the file, so a file of a few megabytes could
// otherwise make it hold gigabytes.
constexpr std::int64_t kMaxTiffTagBytes = std::int64_t(16) << 20;

// The bytes of a value of each TIFF field type, by type number (0 for the unknown ones).
constexpr int kTiffTypeBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};

// Refuses a first directory whose tags hold more than kMaxTiffTagBytes. Whatever else is wrong
// with the header is left for libtiff to say.
void checkTagSizes(QIODevice &device, std::int64_t size)
{
    const QByteArray header = device.peek(16);
    if (header.size() < 8)
        return;
    const bool little = header[0] == 'I';
    const auto number = [little](const char *p, int bytes) {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= std::uint64_t(std::uint8_t(p[little ? i : bytes - 1 - i])) << (8 * i);
        return value;
    };
    const bool big = number(header.constData() + 2, 2) == 43;
    if (big && header.size() < 16)
        return;
    const std::uint64_t directory = big ? number(header.constData() + 8, 8)
                                        : number(header.constData() + 4, 4);
    const int countBytes = big ? 8 : 2;
    const int entryBytes = big ? 20 : 12;
    const int inlineBytes = big ? 8 : 4;
    if (directory >= std::uint64_t(size) || !device.seek(qint64(directory)))
        return;
    const QByteArray countField = device.read(countBytes);
    const std::uint64_t entries = countField.size() == countBytes ? number(countField.constData(), countBytes)
                                                                  : 0;
    const QByteArray table = entries <= 0xFFFF ? device.read(qint64(entries) * entryBytes) : QByteArray();
    device.seek(0);
    std::int64_t held = 0;
    for (qsizetype at = 0; at + entryBytes <= table.size(); at += entryBytes) {
        const char *entry = table.constData() + at;
        const std::uint64_t tag = number(entry, 2);
        const std::uint64_t type = number(entry + 2, 2);
        const std::uint64_t count = number(entry + 4, big ? 8 : 4);
        if (tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_STRIPBYTECOUNTS || tag == TIFFTAG_TILEOFFSETS
            || tag == TIFFTAG_TILEBYTECOUNTS || type >= std::size(kTiffTypeBytes))
            continue;
        const std::uint64_t bytes = count > std::uint64_t(size) ? std::uint64_t(size)
                                                                : count * kTiffTypeBytes[type];
        if (bytes > std::uint64_t(inlineBytes))
            held += std::int64_t(std::min(bytes, std::uint64_t(size)));
    }
    if (held > kMaxTiffTagBytes)
        throw DecodeError(
            QStringLiteral("its TIFF tags hold more than %1 MiB of data").arg(kMaxTiffTagBytes >> 20));
}

struct CloseTiff
{
    void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};
using TiffFile = std::unique_ptr<TIFF, CloseTiff>;

TiffFile openTiff(TiffSource &source)
{
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options)
        throw std::bad_alloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kLargestLibtiffAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, &source);
    source.position = 0;
    errno = 0;
    TiffFile tiff(TIFFClientOpenExt("TIFF", "rm", &source, readProc, writeProc, seekProc, closeProc, sizeProc,
                                    mapProc, unmapProc, options));
    TIFFOpenOptionsFree(options);
    return tiff;
}

[[noreturn]] void fail(const TiffSource &source, const QString &what)
{
    if (source.errorNumber == ENOMEM)
        throw std::bad_alloc();
    if (!source.deviceError.isEmpty())
        throw DecodeError(source.deviceError);
    if (source.message[0] == '\0')
        throw DecodeError(what);
    throw DecodeError(QStringLiteral("%1 (%2)").arg(what, QString::fromUtf8(source.message)));
}

[[noreturn]] void unsupported(const QString &what)
{
    throw DecodeError(QStringLiteral("%1 is not supported").arg(what));
}

// How samples are stored in the rows libtiff hands over.
enum class Storage { Byte, Word, Long, Float, Packed };

// What the colour samples of a pixel stand for.
enum class Colours { Grey, InvertedGrey, Palette, Rgb, Cmyk };

// Where one sample of every pixel of a row lies: element x * stride + offset of data.
struct SampleRow
{
    const std::uint8_t *data = nullptr;
    int stride = 1;
    int offset = 0;
};

template<Storage S>
std::uint32_t rawSample(const SampleRow &row, std::int64_t x, int bits)
{
    const std::int64_t i = x * row.stride + row.offset;
    if constexpr (S == Storage::Byte) {
        return row.data[i];
    } else if constexpr (S == Storage::Word) {
        std::uint16_t value;
        std::memcpy(&value, row.data + 2 * i, 2);
        return value;
    } else if constexpr (S == Storage::Long || S == Storage::Float) {
        std::uint32_t value;
        std::memcpy(&value, row.data + 4 * i, 4);
        return value;
    } else {
        // Packed from the high bit down, a sample possibly spanning bytes.
        const std::int64_t bit = i * bits;
        std::uint32_t value = 0;
        for (int done = 0; done < bits;) {
            const std::int64_t at = bit + done;
            const int inByte = int(at % 8);
            const int take = std::min(8 - inByte, bits - done);
            value = (value << take) | ((row.data[at / 8] >> (8 - inByte - take)) & ((1u << take) - 1));
            done += take;
        }
        return value;
    }
}

// A signed sample whose sign bit is signBit: every negative value black, and 0 to the largest
// positive value scaled over 0 to 255, as an unsigned sample of one bit fewer would be.
constexpr std::uint8_t signedLevel(std::uint32_t value, std::uint32_t signBit)
{
    if (value & signBit)
        return 0;
    const std::uint64_t largest = signBit - 1;
    return std::uint8_t((std::uint64_t(value) * 255 + largest / 2) / largest);
}

// signBit is the sign bit of signed samples, 0 for unsigned ones.
template<Storage S>
std::uint8_t level(const SampleRow &row, std::int64_t x, int bits, std::uint32_t signBit)
{
    const std::uint32_t value = rawSample<S>(row, x, bits);
    if (signBit != 0)
        return signedLevel(value, signBit);
    if constexpr (S == Storage::Byte) {
        return std::uint8_t(value);
    } else if constexpr (S == Storage::Float) {
        float f;
        std::memcpy(&f, &value, 4);
        if (!(f > 0.0f))
            return 0;
        return f >= 1.0f ? 255 : std::uint8_t(f * 255.0f + 0.5f);
    } else if constexpr (S == Storage::Word) {
        return kSixteenBitLevels[value];
    } else {
        return expandChannel(value, S == Storage::Long ? 32 : bits);
    }
}

std::uint8_t unpremultiplied(std::uint8_t colour, std::uint8_t alpha)
{
    if (alpha == 0)
        return 0;
    return std::uint8_t(std::min(255, (colour * 255 + alpha / 2) / alpha));
}

// Turns the samples of a row into channel averages.
class TiffPixels
{
public:
    Colours colours = Colours::Grey;
    Storage storage = Storage::Byte;
    int bits = 8;
    std::uint32_t signBit = 0;         // the sign bit of signed samples
    bool premultiplied = false;        // the sample after the colours is associated alpha
    std::vector<std::uint8_t> palette; // averages of the colour map's entries, by index
    // For rows laid out as a BMP's are, the converter shared with the other readers.
    std::optional<RowConverter> shared;

    // channels holds the colour samples, then the alpha where premultiplied.
    void convert(const SampleRow *channels, int count, std::uint8_t *out) const
    {
        if (shared) {
            shared->convert(channels[0].data, out, count);
            return;
        }
        switch (storage) {
        case Storage::Byte:
            return convertAs<Storage::Byte>(channels, count, out);
        case Storage::Word:
            return convertAs<Storage::Word>(channels, count, out);
        case Storage::Long:
            return convertAs<Storage::Long>(channels, count, out);
        case Storage::Float:
            return convertAs<Storage::Float>(channels, count, out);
        case Storage::Packed:
            return convertAs<Storage::Packed>(channels, count, out);
        }
    }

private:
    template<Storage S>
    void convertAs(const SampleRow *c, int count, std::uint8_t *out) const
    {
        switch (colours) {
        case Colours::Grey:
            for (int x = 0; x < count; ++x)
                out[x] = greyAt<S>(c, x);
            return;
        case Colours::InvertedGrey:
            for (int x = 0; x < count; ++x)
                out[x] = std::uint8_t(255 - greyAt<S>(c, x));
            return;
        case Colours::Palette:
            for (int x = 0; x < count; ++x)
                out[x] = palette[rawSample<S>(c[0], x, bits)];
            return;
        case Colours::Rgb:
            for (int x = 0; x < count; ++x) {
                std::uint8_t r = level<S>(c[0], x, bits, signBit);
                std::uint8_t g = level<S>(c[1], x, bits, signBit);
                std::uint8_t b = level<S>(c[2], x, bits, signBit);
                if (premultiplied) {
                    const std::uint8_t a = level<S>(c[3], x, bits, signBit);
                    r = unpremultiplied(r, a);
                    g = unpremultiplied(g, a);
                    b = unpremultiplied(b, a);
                }
                out[x] = channelAverage(std::uint16_t(r + g + b));
            }
            return;
        case Colours::Cmyk:
            for (int x = 0; x < count; ++x)
                out[x] = cmykAverage(level<S>(c[0], x, bits, signBit), level<S>(c[1], x, bits, signBit),
                                     level<S>(c[2], x, bits, signBit), level<S>(c[3], x, bits, signBit));
            return;
        }
    }

    template<Storage S>
    std::uint8_t greyAt(const SampleRow *c, int x) const
    {
        const std::uint8_t grey = level<S>(c[0], x, bits, signBit);
        return premultiplied ? unpremultiplied(grey, level<S>(c[1], x, bits, signBit)) : grey;
    }
};

// The averages of a colour map of 2^bits entries of 16 bits each. Many writers put 8-bit values
// there; a map with no entry above 255 is read as such, as libtiff's own reader does.
std::vector<std::uint8_t> paletteAverages(TIFF *tiff, int bits)
{
    std::uint16_t *red = nullptr;
    std::uint16_t *green = nullptr;
    std::uint16_t *blue = nullptr;
    if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue))
        throw DecodeError(QStringLiteral("its TIFF palette is missing"));
    const std::size_t count = std::size_t(1) << bits;
    bool eightBit = true;
    for (std::size_t i = 0; i < count && eightBit; ++i)
        eightBit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
    const int entryBits = eightBit ? 8 : 16;
    std::vector<std::uint8_t> averages(count);
    for (std::size_t i = 0; i < count; ++i)
        averages[i] =
            channelAverage(std::uint16_t(expandChannel(red[i], entryBits) + expandChannel(green[i], entryBits)
                                         + expandChannel(blue[i], entryBits)));
    return averages;
}

// What the first directory says about the pixels, after checking that we read them.
struct TiffLayout
{
    int width = 0;
    int height = 0;
    int samplesPerPixel = 1;
    int compression = COMPRESSION_NONE;
    bool separate = false;      // each sample in a plane of its own
    bool rgbFromJpeg = false;   // YCbCr that libtiff's JPEG codec turns into RGB
    bool rgbaInterface = false; // other YCbCr (old-style JPEG among it), which libtiff's RGBA
                                // interface turns into RGB
    std::vector<int> channels;  // the samples convert() takes, in its order
    TiffPixels pixels;
};

// The shared converter for rows it can take as they are: one sample a pixel of 1, 2, 4 or
// 8 bits (grey through a ramp, palette through its colours), or 8-bit RGB with or without a
// fourth, unpremultiplied sample, all contiguous.
std::optional<RowConverter> sharedConverter(const TiffLayout &layout)
{
    const TiffPixels &pixels = layout.pixels;
    const bool byteOrLess = pixels.bits == 1 || pixels.bits == 2 || pixels.bits == 4 || pixels.bits == 8;
    if (layout.samplesPerPixel == 1 && byteOrLess && pixels.colours != Colours::Rgb
        && pixels.colours != Colours::Cmyk) {
        std::vector<std::uint8_t> levels;
        for (std::uint32_t value = 0; value < (1u << pixels.bits); ++value) {
            const std::uint8_t level = pixels.signBit != 0 ? signedLevel(value, pixels.signBit)
                                                           : expandChannel(value, pixels.bits);
            levels.push_back(pixels.colours == Colours::Palette ? pixels.palette[value]
                             : pixels.colours == Colours::Grey  ? level
                                                                : std::uint8_t(255 - level));
        }
        return levelTableConverter(levels, pixels.bits, layout.width, layout.height);
    }
    if (pixels.colours == Colours::Rgb && pixels.bits == 8 && pixels.storage == Storage::Byte
        && pixels.signBit == 0 && !layout.separate && !pixels.premultiplied
        && (layout.samplesPerPixel == 3 || layout.samplesPerPixel == 4))
        return byteColourConverter(layout.samplesPerPixel);
    return std::nullopt;
}

// How samples of format and bits bits are stored.
void readStorage(TiffPixels &pixels, int format, int bits)
{
    pixels.bits = bits;
    if (format == SAMPLEFORMAT_IEEEFP) {
        if (bits != 32)
            unsupported(QStringLiteral("a %1-bit floating-point sample").arg(bits));
        pixels.storage = Storage::Float;
        return;
    }
    if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID && format != SAMPLEFORMAT_INT)
        unsupported(QStringLiteral("a complex sample"));
    if (bits == 8)
        pixels.storage = Storage::Byte;
    else if (bits == 16)
        pixels.storage = Storage::Word;
    else if (bits == 32)
        pixels.storage = Storage::Long;
    else if (bits >= 1 && bits < 16)
        pixels.storage = Storage::Packed;
    else
        unsupported(QStringLiteral("a sample of %1 bits").arg(bits));
    if (format == SAMPLEFORMAT_INT) {
        if (bits < 2)
            unsupported(QStringLiteral("a 1-bit signed sample"));
        pixels.signBit = std::uint32_t(1) << (bits - 1);
    }
}

// What the colour samples stand for; returns how many samples a pixel's colour takes.
int readColours(TIFF *tiff, TiffLayout &layout, int photometric)
{
    TiffPixels &pixels = layout.pixels;
    const bool signedSamples = pixels.signBit != 0;
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
        pixels.colours = Colours::InvertedGrey;
        return 1;
    case PHOTOMETRIC_MINISBLACK:
        pixels.colours = Colours::Grey;
        return 1;
    case PHOTOMETRIC_PALETTE:
        if (pixels.storage == Storage::Float || pixels.storage == Storage::Long || signedSamples)
            unsupported(QStringLiteral("a palette of %1-bit%2 indices")
                            .arg(pixels.bits)
                            .arg(signedSamples ? QStringLiteral(" signed") : QString()));
        pixels.colours = Colours::Palette;
        pixels.palette = paletteAverages(tiff, pixels.bits);
        return 1;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
        // Grey is the lightness L*, stored unsigned from 0 to 100 over the sample's range;
        // a* and b* are not looked at.
        if (signedSamples || pixels.storage == Storage::Float)
            unsupported(QStringLiteral("L*a*b* colour of signed or floating-point samples"));
        pixels.colours = Colours::Grey;
        return 1;
    case PHOTOMETRIC_YCBCR:
        if (layout.compression == COMPRESSION_JPEG) {
            // libtiff's JPEG codec turns YCbCr into RGB itself.
            TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            layout.rgbFromJpeg = true;
        } else {
            layout.rgbaInterface = true;
        }
        pixels.colours = Colours::Rgb;
        return 3;
    case PHOTOMETRIC_RGB:
        pixels.colours = Colours::Rgb;
        return 3;
    case PHOTOMETRIC_SEPARATED: {
        std::uint16_t inks = INKSET_CMYK;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
        if (inks != INKSET_CMYK)
            unsupported(QStringLiteral("separated colour other than CMYK"));
        pixels.colours = Colours::Cmyk;
        return 4;
    }
    default:
        unsupported(QStringLiteral("TIFF photometric interpretation %1").arg(photometric));
    }
}

TiffLayout readLayout(TIFF *tiff)
{
    TiffLayout layout;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    // A size we do not decode is refused before anything else is looked at.
    checkDeclaredSize(width, height);
    layout.width = int(width);
    layout.height = int(height);

    std::uint16_t bits = 1;
    std::uint16_t samples = 1;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    if (!TIFFIsCODECConfigured(compression))
        unsupported(QStringLiteral("TIFF compression %1").arg(compression));
    layout.samplesPerPixel = samples;
    layout.compression = compression;
    layout.separate = planar == PLANARCONFIG_SEPARATE && samples > 1;

    readStorage(layout.pixels, format, bits);
    const int colourSamples = readColours(tiff, layout, photometric);
    if (samples < colourSamples)
        throw DecodeError(QStringLiteral("%1 a pixel %2 too few for its colours")
                              .arg(counted(samples, "sample", "samples"),
                                   samples == 1 ? QStringLiteral("is") : QStringLiteral("are")));

    for (int i = 0; i < colourSamples; ++i)
        layout.channels.push_back(i);
    std::uint16_t extraCount = 0;
    std::uint16_t *extraKinds = nullptr;
    const Colours colours = layout.pixels.colours;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraCount > 0
        && extraKinds[0] == EXTRASAMPLE_ASSOCALPHA && samples > colourSamples
        && (colours == Colours::Rgb || colours == Colours::Grey || colours == Colours::InvertedGrey)
        && photometric != PHOTOMETRIC_CIELAB && photometric != PHOTOMETRIC_ICCLAB) {
        layout.pixels.premultiplied = true;
        layout.channels.push_back(colourSamples);
    }
    layout.pixels.shared = sharedConverter(layout);
    return layout;
}
// How the pixels are read.
enum class ReadMode { StripBands, StripRows, Tiles, Rgba };

// What reading the pixels holds, worked out from the header before anything is allocated.
struct ReadPlan
{
    ReadMode mode = ReadMode::StripBands;
    tmsize_t unitBytes = 0;       // one strip, row or tile of one plane as libtiff hands it over
    int planes = 1;               // units held side by side, one per plane of samples read
    int bandRows = 0;             // for Rgba, the rows turned into colour at a time
    std::int64_t bufferBytes = 0; // all the reader and libtiff hold for the pixels
};

// The bytes one stored row of one plane takes, from the header's own numbers. The width, the
// samples and the bits are checked to be small enough that this cannot overflow.
std::int64_t storedRowBytes(const TiffLayout &layout)
{
    const std::int64_t samples = layout.separate ? 1 : layout.samplesPerPixel;
    return (std::int64_t(layout.width) * samples * layout.pixels.bits + 7) / 8;
}

// A row is refused when the rows held side by side need more than kMaxDecodedBytes, however
// few pixels the picture has (a narrow picture of many samples a pixel, say), and uncompressed
// rows when the file cannot hold them: libtiff would allocate first and find out later.
void checkRows(const TiffLayout &layout, int planes, std::int64_t fileSize)
{
    const std::int64_t rowBytes = storedRowBytes(layout);
    const int samples = layout.separate ? 1 : layout.samplesPerPixel;
    if (rowBytes * planes > kMaxDecodedBytes)
        throw DecodeError(QStringLiteral("its TIFF rows of %1 pixels of %2 samples of %3 bits need %4 bytes "
                                         "each, more than the 1 GiB limit")
                              .arg(layout.width)
                              .arg(samples * planes)
                              .arg(layout.pixels.bits)
                              .arg(rowBytes * planes));
    if (layout.compression != COMPRESSION_NONE || layout.rgbaInterface)
        return;
    const std::int64_t stored = rowBytes * layout.height * (layout.separate ? layout.samplesPerPixel : 1);
    if (stored > fileSize)
        throw DecodeError(QStringLiteral("its uncompressed TIFF rows need %1 bytes, more than the file's %2")
                              .arg(stored)
                              .arg(fileSize));
}

// The largest compressed strip or tile of the planes read, which libtiff reads whole before it
// decodes it; no more than the file, nor than libtiff may allocate.
std::int64_t largestCompressedUnit(TIFF *tiff, const TiffLayout &layout, int planes, std::int64_t fileSize)
{
    if (layout.compression == COMPRESSION_NONE)
        return 0;
    const std::int64_t units = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    const std::int64_t perPlane = layout.separate ? units / layout.samplesPerPixel : units;
    // Beyond this many a plane, the first ones stand for the rest.
    const std::int64_t looked = std::min<std::int64_t>(perPlane, 65536);
    std::uint64_t largest = 0;
    for (int p = 0; p < planes; ++p) {
        const std::int64_t first = layout.separate ? layout.channels[std::size_t(p)] * perPlane : 0;
        for (std::int64_t i = 0; i < looked; ++i)
            largest = std::max(largest, TIFFGetStrileByteCount(tiff, std::uint32_t(first + i)));
    }
    return std::int64_t(std::min<std::uint64_t>(
        {largest, std::uint64_t(fileSize), std::uint64_t(kLargestLibtiffAllocation)}));
}

// Rows of YCbCr other than JPEG's are turned into colour by libtiff's RGBA interface, a strip or
// a row of tiles at a time.
void planRgba(TIFF *tiff, const TiffLayout &layout, ReadPlan &plan)
{
    std::uint32_t rows = 0;
    if (TIFFIsTiled(tiff))
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &rows);
    else
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
    plan.mode = ReadMode::Rgba;
    plan.bandRows = int(std::clamp<std::int64_t>(rows, 1, layout.height));
    // No more than the plane's full-colour size, which the size rule keeps within 1 GiB.
    plan.unitBytes = tmsize_t(plan.bandRows) * layout.width * 4;
    // libtiff decodes each strip or tile into a buffer of its own before it turns it.
    plan.bufferBytes = plan.unitBytes + (TIFFIsTiled(tiff) ? TIFFTileSize(tiff) : TIFFStripSize(tiff));
}

void planTiles(TiffSource &source, TIFF *tiff, ReadPlan &plan)
{
    std::uint32_t tileWidth = 0;
    std::uint32_t tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    const tmsize_t tileBytes = TIFFTileSize(tiff);
    if (tileWidth == 0 || tileHeight == 0 || tileBytes <= 0 || TIFFTileRowSize(tiff) <= 0)
        fail(source, QStringLiteral("its TIFF tiles cannot be sized"));
    if (tileBytes > kMaxTiffBandBytes)
        throw DecodeError(QStringLiteral("its TIFF tiles of %1 x %2 pixels are too large (more "
                                         "than %3 MiB each)")
                              .arg(tileWidth)
                              .arg(tileHeight)
                              .arg(kMaxTiffBandBytes >> 20));
    plan.mode = ReadMode::Tiles;
    plan.unitBytes = tileBytes;
}

ReadPlan planRead(TiffSource &source, TIFF *tiff, const TiffLayout &layout)
{
    ReadPlan plan;
    plan.planes = layout.separate ? int(layout.channels.size()) : 1;
    checkRows(layout, plan.planes, source.size);
    if (layout.rgbaInterface) {
        planRgba(tiff, layout, plan);
        return plan;
    }
    if (TIFFIsTiled(tiff)) {
        planTiles(source, tiff, plan);
    } else {
        const tmsize_t lineBytes = TIFFScanlineSize(tiff);
        const tmsize_t stripBytes = TIFFStripSize(tiff);
        if (lineBytes <= 0 || stripBytes <= 0)
            fail(source, QStringLiteral("its TIFF rows cannot be sized"));
        plan.mode = stripBytes <= kMaxTiffBandBytes ? ReadMode::StripBands : ReadMode::StripRows;
        plan.unitBytes = plan.mode == ReadMode::StripBands ? stripBytes : lineBytes;
    }
    plan.bufferBytes = std::int64_t(plan.unitBytes) * plan.planes
                       + largestCompressedUnit(tiff, layout, plan.planes, source.size);
    return plan;
}

// One buffer of bytes bytes for each of planes planes, each allocated in place: filling the
// vector from a model would hold the model beside them.
std::vector<std::vector<std::uint8_t>> planeBuffers(int planes, tmsize_t bytes)
{
    std::vector<std::vector<std::uint8_t>> buffers(static_cast<std::size_t>(planes));
    for (std::vector<std::uint8_t> &buffer : buffers)
        buffer.resize(static_cast<std::size_t>(bytes));
    return buffers;
}

// The rows of channel c of a contiguous or separate buffer of one row.
SampleRow sampleRow(const TiffLayout &layout, const std::uint8_t *data, int channel)
{
    if (layout.separate)
        return {data, 1, 0};
    return {data, layout.samplesPerPixel, layout.channels[std::size_t(channel)]};
}

// Strips small enough to hold are decoded whole, a band of rows at a time: libtiff decodes a
// whole strip several times faster than row by row.
void readStripBands(TiffSource &source, TIFF *tiff, const TiffLayout &layout, tmsize_t stripBytes,
                    DecodeTarget &target)
{
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    const std::int64_t bandRows = std::clamp<std::int64_t>(rowsPerStrip, 1, layout.height);
    const std::int64_t bands = (layout.height + bandRows - 1) / bandRows;
    const tmsize_t lineBytes = TIFFScanlineSize(tiff);
    const int planes = layout.separate ? int(layout.channels.size()) : 1;
    std::vector<std::vector<std::uint8_t>> strips = planeBuffers(planes, stripBytes);
    std::vector<SampleRow> channels(layout.channels.size());

    target.begin();
    for (std::int64_t band = 0; band < bands; ++band) {
        for (int p = 0; p < planes; ++p) {
            const std::int64_t sample = layout.separate ? layout.channels[std::size_t(p)] : 0;
            errno = 0;
            if (TIFFReadEncodedStrip(tiff, std::uint32_t(sample * bands + band),
                                     strips[std::size_t(p)].data(), stripBytes)
                < 0)
                fail(source, QStringLiteral("its TIFF data cannot be decoded"));
        }
        const int top = int(band * bandRows);
        const int rows = int(std::min<std::int64_t>(bandRows, layout.height - top));
        for (int r = 0; r < rows; ++r) {
            for (std::size_t c = 0; c < channels.size(); ++c)
                channels[c] =
                    sampleRow(layout, strips[layout.separate ? c : 0].data() + r * lineBytes, int(c));
            layout.pixels.convert(channels.data(), layout.width, target.row(top + r));
            target.rowDone(top + r);
        }
    }
}

// Larger strips (a whole image in one) are decoded a row at a time. Separate planes are then read
// side by side, each through a handle of its own, so that every plane is decoded front to back
// once; contiguous samples need only the first handle.
void readStripRows(TiffSource &first, TIFF *tiff, const TiffLayout &layout, DecodeTarget &target)
{
    const int planes = layout.separate ? int(layout.channels.size()) : 1;
    std::vector<std::unique_ptr<TiffSource>> sources;
    std::vector<TiffFile> files;
    std::vector<TIFF *> handles{tiff};
    std::vector<TiffSource *> reporting{&first};
    for (int p = 1; p < planes; ++p) {
        sources.push_back(std::make_unique<TiffSource>());
        sources.back()->device = first.device;
        sources.back()->size = first.size;
        files.push_back(openTiff(*sources.back()));
        if (!files.back())
            fail(*sources.back(), QStringLiteral("its TIFF header cannot be read"));
        if (layout.rgbFromJpeg)
            TIFFSetField(files.back().get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        handles.push_back(files.back().get());
        reporting.push_back(sources.back().get());
    }
    const tmsize_t lineBytes = TIFFScanlineSize(tiff);
    std::vector<std::vector<std::uint8_t>> lines = planeBuffers(planes, lineBytes);
    std::vector<SampleRow> channels(layout.channels.size());
    for (std::size_t c = 0; c < channels.size(); ++c)
        channels[c] = sampleRow(layout, lines[layout.separate ? c : 0].data(), int(c));

    target.begin();
    for (int y = 0; y < layout.height; ++y) {
        for (int p = 0; p < planes; ++p) {
            errno = 0;
            const std::uint16_t sample = layout.separate ? std::uint16_t(layout.channels[std::size_t(p)]) : 0;
            if (TIFFReadScanline(handles[std::size_t(p)], lines[std::size_t(p)].data(), std::uint32_t(y),
                                 sample)
                < 0)
                fail(*reporting[std::size_t(p)], QStringLiteral("its TIFF data cannot be decoded"));
        }
        layout.pixels.convert(channels.data(), layout.width, target.row(y));
        target.rowDone(y);
    }
}

void readTiles(TiffSource &source, TIFF *tiff, const TiffLayout &layout, tmsize_t tileBytes,
               DecodeTarget &target)
{
    std::uint32_t tileWidth = 0;
    std::uint32_t tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    const tmsize_t tileRowBytes = TIFFTileRowSize(tiff);
    const int planes = layout.separate ? int(layout.channels.size()) : 1;
    std::vector<std::vector<std::uint8_t>> tiles = planeBuffers(planes, tileBytes);
    std::vector<SampleRow> channels(layout.channels.size());

    target.begin();
    for (std::int64_t top = 0; top < layout.height; top += tileHeight) {
        const int rows = int(std::min<std::int64_t>(tileHeight, layout.height - top));
        for (std::int64_t left = 0; left < layout.width; left += tileWidth) {
            const int columns = int(std::min<std::int64_t>(tileWidth, layout.width - left));
            for (int p = 0; p < planes; ++p) {
                errno = 0;
                const std::uint16_t sample = layout.separate ? std::uint16_t(layout.channels[std::size_t(p)])
                                                             : 0;
                if (TIFFReadTile(tiff, tiles[std::size_t(p)].data(), std::uint32_t(left), std::uint32_t(top),
                                 0, sample)
                    < 0)
                    fail(source, QStringLiteral("its TIFF data cannot be decoded"));
            }
            for (int r = 0; r < rows; ++r) {
                for (std::size_t c = 0; c < channels.size(); ++c)
                    channels[c] =
                        sampleRow(layout, tiles[layout.separate ? c : 0].data() + r * tileRowBytes, int(c));
                layout.pixels.convert(channels.data(), columns, target.row(int(top) + r) + left);
            }
        }
        for (int r = 0; r < rows; ++r)
            target.rowDone(int(top) + r);
    }
}


struct EndRgbaImage
{
    void operator()(TIFFRGBAImage *image) const { TIFFRGBAImageEnd(image); }
};

// YCbCr other than JPEG's (old-style JPEG from document scanners, subsampled uncompressed data)
// through libtiff's RGBA interface, which turns it into colour a band of rows at a time. The
// rows come as stored: the orientation is left to the target.
void readRgbaBands(TiffSource &source, TIFF *tiff, const TiffLayout &layout, const ReadPlan &plan,
                   DecodeTarget &target)
{
    char reason[1024] = {};
    if (!TIFFRGBAImageOK(tiff, reason))
        throw DecodeError(
            QStringLiteral("its TIFF colour cannot be read (%1)").arg(QString::fromUtf8(reason)));
    TIFFRGBAImage image{};
    errno = 0;
    if (!TIFFRGBAImageBegin(&image, tiff, 1, reason))
        fail(source, QStringLiteral("its TIFF colour cannot be read"));
    const std::unique_ptr<TIFFRGBAImage, EndRgbaImage> end(&image);
    image.req_orientation = image.orientation;
    std::vector<std::uint32_t> raster(std::size_t(plan.unitBytes) / 4);
    target.begin();
    for (int top = 0; top < layout.height; top += plan.bandRows) {
        const int rows = std::min(plan.bandRows, layout.height - top);
        image.row_offset = top;
        image.col_offset = 0;
        errno = 0;
        if (!TIFFRGBAImageGet(&image, raster.data(), std::uint32_t(layout.width), std::uint32_t(rows)))
            fail(source, QStringLiteral("its TIFF data cannot be decoded"));
        for (int r = 0; r < rows; ++r) {
            const std::uint32_t *in = raster.data() + std::size_t(r) * std::size_t(layout.width);
            std::uint8_t *out = target.row(top + r);
            for (int x = 0; x < layout.width; ++x)
                out[x] = channelAverage(std::uint16_t(TIFFGetR(in[x]) + TIFFGetG(in[x]) + TIFFGetB(in[x])));
            target.rowDone(top + r);
        }
    }
}

} // namespace

void decodeTiff(QIODevice &device, std::int64_t size, DecodeTarget &target)
{
    TiffSource source;
    source.device = &device;
    source.size = size;
    checkTagSizes(device, size);
    const TiffFile tiff = openTiff(source);
    if (!tiff)
        fail(source, QStringLiteral("its TIFF header cannot be read"));
    const TiffLayout layout = readLayout(tiff.get());
    const ReadPlan plan = planRead(source, tiff.get(), layout);
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
    target.setOrientation(orientationFromTag(orientation));
    target.addBufferBytes(plan.bufferBytes);
    target.declare(layout.width, layout.height);
    switch (plan.mode) {
    case ReadMode::StripBands:
        readStripBands(source, tiff.get(), layout, plan.unitBytes, target);
        return;
    case ReadMode::StripRows:
        readStripRows(source, tiff.get(), layout, target);
        return;
    case ReadMode::Tiles:
        readTiles(source, tiff.get(), layout, plan.unitBytes, target);
        return;
    case ReadMode::Rgba:
        readRgbaBands(source, tiff.get(), layout, plan, target);
        return;
    }
}

} // namespace digitprep
