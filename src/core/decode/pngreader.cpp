#include "decode/pngreader.h"

#include "decode/rowconverter.h"
#include "decode/decodeerror.h"

#include <QIODevice>
#include <QtEndian>

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

namespace digitprep {

namespace {

// No chunk libpng keeps in memory may be larger than this; the chunks we read are far smaller.
constexpr png_alloc_size_t kLargestChunkBytes = png_alloc_size_t(8) << 20;

// libpng's own memory for a stream beside its rows: the inflater's state and its window.
constexpr std::int64_t kInflateBytes = std::int64_t(48) << 10;

// The ancillary chunks libpng knows but for eXIf, which holds the orientation: passed over like
// unknown ones, unread, so that neither a compressed text nor a profile is ever inflated.
constexpr png_byte kPassedOver[] = "bKGD\0cHRM\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
                                   "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0tRNS\0zTXt";
constexpr int kPassedOverCount = int(sizeof kPassedOver / 5);

// What libpng's callbacks share with the reader. libpng reports errors by calling onError, which
// must not return: it jumps back to the setjmp in underLibpng, so nothing between the two may
// need a destructor.
struct PngContext
{
    QIODevice *device = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[200] = {}; // libpng's reason for the first error
    QString deviceError;
    bool endOfFile = false;
    bool outOfMemory = false;

    ~PngContext() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

PngContext &contextOf(png_structp png, png_voidp pointer)
{
    return *static_cast<PngContext *>(pointer ? pointer : png_get_error_ptr(png));
}

void onError(png_structp png, png_const_charp message)
{
    PngContext &context = contextOf(png, nullptr);
    if (context.message[0] == '\0')
        qstrncpy(context.message, message, sizeof context.message);
    png_longjmp(png, 1);
}

// Whatever libpng can read past is read; its warnings have no one to go to.
void onWarning(png_structp, png_const_charp) {}

png_voidp allocate(png_structp png, png_alloc_size_t bytes)
{
    void *memory = std::malloc(bytes);
    if (!memory)
        contextOf(png, png_get_mem_ptr(png)).outOfMemory = true;
    return memory;
}

void release(png_structp, png_voidp memory)
{
    std::free(memory);
}

void readData(png_structp png, png_bytep data, png_size_t length)
{
    PngContext &context = contextOf(png, png_get_io_ptr(png));
    png_size_t done = 0;
    while (done < length) {
        const qint64 got = context.device->read(reinterpret_cast<char *>(data) + done, qint64(length - done));
        if (got < 0) {
            context.deviceError = context.device->errorString();
            png_error(png, "read error");
        }
        if (got == 0) {
            context.endOfFile = true;
            png_error(png, "end of file");
        }
        done += png_size_t(got);
    }
}

// Runs step, which calls libpng, and returns false when libpng reported an error inside it.
template<typename Step>
bool underLibpng(PngContext &context, const Step &step)
{
    if (setjmp(png_jmpbuf(context.png)))
        return false;
    step();
    return true;
}

// The exception for an error libpng reported; what says which part could not be read.
[[noreturn]] void fail(const PngContext &context, const QString &what)
{
    if (context.outOfMemory)
        throw std::bad_alloc();
    if (!context.deviceError.isEmpty())
        throw DecodeError(context.deviceError);
    if (context.endOfFile)
        throw DecodeError(QStringLiteral("the file ends inside its PNG data"));
    throw DecodeError(QStringLiteral("%1 (%2)").arg(what, QString::fromLatin1(context.message)));
}

// Turns rows as libpng stores them, without transformations, into channel averages: rows of up
// to 8 bits a sample laid out as a BMP's are go through a RowConverter.
class PngRowConverter
{
public:
    PngRowConverter(int colourType, int depth, const std::vector<QRgb> &palette, int width, int height)
        : colourType_(colourType),
          depth_(depth),
          shared_(sharedConverter(colourType, depth, palette, width, height))
    {
    }

    void convert(const std::uint8_t *raw, std::uint8_t *out, int count) const
    {
        if (shared_) {
            shared_->convert(raw, out, count);
            return;
        }
        const int channels = colourType_ == PNG_COLOR_TYPE_GRAY         ? 1
                             : colourType_ == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                             : colourType_ == PNG_COLOR_TYPE_RGB        ? 3
                                                                        : 4;
        const bool grey = channels <= 2;
        if (depth_ == 8) { // grey with alpha
            for (int x = 0; x < count; ++x)
                out[x] = raw[2 * x];
            return;
        }
        for (int x = 0; x < count; ++x) {
            const std::uint8_t *p = raw + 2 * channels * x;
            out[x] = grey ? wide(p) : channelAverage(std::uint16_t(wide(p) + wide(p + 2) + wide(p + 4)));
        }
    }

private:
    static std::uint8_t wide(const std::uint8_t *p) { return kSixteenBitLevels[qFromBigEndian<quint16>(p)]; }

    // The converter shared with the other readers for the same rows, where there is one.
    static std::optional<RowConverter>
    sharedConverter(int colourType, int depth, const std::vector<QRgb> &palette, int width, int height)
    {
        if (colourType == PNG_COLOR_TYPE_PALETTE) {
            BmpLayout layout;
            layout.width = width;
            layout.height = height;
            layout.bitsPerPixel = depth;
            layout.palette = palette;
            return RowConverter(layout);
        }
        if (colourType == PNG_COLOR_TYPE_GRAY && depth <= 8) {
            std::vector<std::uint8_t> levels;
            for (std::uint32_t value = 0; value < (1u << depth); ++value)
                levels.push_back(expandChannel(value, depth));
            return levelTableConverter(levels, depth, width, height);
        }
        if ((colourType == PNG_COLOR_TYPE_RGB || colourType == PNG_COLOR_TYPE_RGB_ALPHA) && depth == 8)
            return byteColourConverter(colourType == PNG_COLOR_TYPE_RGB ? 3 : 4);
        return std::nullopt;
    }

    int colourType_;
    int depth_;
    std::optional<RowConverter> shared_;
};

std::vector<QRgb> paletteOf(PngContext &context)
{
    png_colorp entries = nullptr;
    int count = 0;
    if (!png_get_PLTE(context.png, context.info, &entries, &count))
        count = 0;
    std::vector<QRgb> colours;
    for (int i = 0; i < count; ++i)
        colours.push_back(qRgb(entries[i].red, entries[i].green, entries[i].blue));
    return colours;
}

} // namespace

void decodePng(QIODevice &device, DecodeTarget &target)
{
    PngContext context;
    context.device = &device;
    context.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &context, onError, onWarning, &context,
                                           allocate, release);
    if (!context.png)
        throw std::bad_alloc();
    const bool headerRead = underLibpng(context, [&] {
        context.info = png_create_info_struct(context.png);
        if (!context.info)
            png_error(context.png, "Out of memory");
        // Our own size rule decides, with its own message; libpng's default stops at a million.
        png_set_user_limits(context.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        png_set_chunk_malloc_max(context.png, kLargestChunkBytes);
        png_set_keep_unknown_chunks(context.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
        png_set_keep_unknown_chunks(context.png, PNG_HANDLE_CHUNK_NEVER, kPassedOver, kPassedOverCount);
        png_set_read_fn(context.png, &context, readData);
        // Every chunk's CRC-32 is checked over the compressed bytes already; the zlib stream's
        // Adler-32 over the inflated pixels guards nothing more and costs more than the inflate.
        png_set_option(context.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
        png_read_info(context.png, context.info);
    });
    if (!headerRead)
        fail(context, QStringLiteral("its PNG header cannot be read"));

    const std::int64_t width = png_get_image_width(context.png, context.info);
    const std::int64_t height = png_get_image_height(context.png, context.info);
    const int colourType = png_get_color_type(context.png, context.info);
    const int depth = png_get_bit_depth(context.png, context.info);
    const bool interlaced = png_get_interlace_type(context.png, context.info) != PNG_INTERLACE_NONE;
    // An eXIf chunk before the pixels says how they are shown; one after them is not looked for.
    png_uint_32 exifBytes = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(context.png, context.info, &exifBytes, &exif))
        target.setOrientation(exifOrientation(exif, exifBytes));
    // Our row and libpng's current and previous ones, and a pass's row for an interlaced image.
    target.addBufferBytes(3 * std::int64_t(png_get_rowbytes(context.png, context.info))
                          + (interlaced ? width : 0) + kInflateBytes);
    target.declare(width, height);
    const PngRowConverter converter(colourType, depth,
                                    colourType == PNG_COLOR_TYPE_PALETTE ? paletteOf(context)
                                                                         : std::vector<QRgb>{},
                                    int(width), int(height));
    std::vector<std::uint8_t> raw(png_get_rowbytes(context.png, context.info));
    // An interlaced image comes in seven passes over ever finer grids of its pixels; each pass's
    // rows are converted here and their pixels put where they belong in the plane.
    std::vector<std::uint8_t> passRow(interlaced ? std::size_t(width) : 0);
    target.begin();

    const bool rowsRead = underLibpng(context, [&] {
        png_start_read_image(context.png);
        if (!interlaced) {
            for (int y = 0; y < height; ++y) {
                png_read_row(context.png, raw.data(), nullptr);
                converter.convert(raw.data(), target.row(y), int(width));
                target.rowDone(y);
            }
            return;
        }
        for (int pass = 0; pass < 7; ++pass) {
            const int columns = int(PNG_PASS_COLS(png_uint_32(width), pass));
            const int rows = int(PNG_PASS_ROWS(png_uint_32(height), pass));
            if (columns == 0 || rows == 0)
                continue;
            for (int row = 0; row < rows; ++row) {
                png_read_row(context.png, raw.data(), nullptr);
                converter.convert(raw.data(), passRow.data(), columns);
                std::uint8_t *out = target.row(int(PNG_ROW_FROM_PASS_ROW(png_uint_32(row), pass)));
                for (int i = 0; i < columns; ++i)
                    out[PNG_COL_FROM_PASS_COL(png_uint_32(i), pass)] = passRow[std::size_t(i)];
            }
        }
    });
    if (!rowsRead)
        fail(context, QStringLiteral("its PNG data cannot be decoded"));
    if (interlaced)
        target.allRowsDone();
}

} // namespace digitprep
