#include "decode/jpegreader.h"

#include "decode/rowconverter.h"
#include "decode/decodeerror.h"

#include <QIODevice>

#include <algorithm>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace digitprep {

namespace {

constexpr std::size_t kReadBytes = std::size_t(64) << 10;

// Every scan visits the blocks of its components: an encoder's usual ten scans visit the 1.5
// million blocks of an 8192 x 8192 colour picture, about the largest whose coefficients fit,
// 8 million times. Past twice that the file is refused, within about a second: scans that say
// nothing (a run of empty bands) still cost a pass over every block, and 20,000 of them fit in
// two megabytes.
constexpr std::int64_t kMaxBlockVisits = std::int64_t(1) << 24;

// What the library's callbacks share with the reader. The library reports errors by calling
// onError, which must not return: it jumps back to the setjmp in underLibjpeg, so nothing between
// the two may need a destructor.
struct JpegContext
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump;
    bool created = false;

    QIODevice *device = nullptr;
    std::int64_t deviceSize = 0;
    JOCTET buffer[kReadBytes];

    char message[JMSG_LENGTH_MAX] = {};
    int messageCode = -1;
    QString deviceError;
    bool endOfFile = false;
    bool tooManyScans = false;
    bool tooMuchWork = false;
    int lastScan = 0;
    std::int64_t blockVisits = 0;
    // The first EXIF block, after its "Exif\0\0": kept here, since nothing may be allocated
    // inside the library's callbacks.
    bool exifFound = false;
    std::size_t exifBytes = 0;
    JOCTET exif[0xFFFF];

    ~JpegContext()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

JpegContext &contextOf(j_common_ptr common)
{
    return *static_cast<JpegContext *>(common->client_data);
}

JpegContext &contextOf(j_decompress_ptr info)
{
    return *static_cast<JpegContext *>(info->client_data);
}

void onError(j_common_ptr common)
{
    JpegContext &context = contextOf(common);
    context.messageCode = common->err->msg_code;
    (*common->err->format_message)(common, context.message);
    std::longjmp(context.jump, 1);
}

// Warnings (corrupt data the library reads past) have no one to go to.
void onMessage(j_common_ptr, int) {}
void onOutput(j_common_ptr) {}

void onProgress(j_common_ptr common)
{
    const j_decompress_ptr info = reinterpret_cast<j_decompress_ptr>(common);
    JpegContext &context = contextOf(common);
    if (info->input_scan_number == context.lastScan)
        return;
    context.lastScan = info->input_scan_number;
    if (context.lastScan > kMaxJpegScans) {
        context.tooManyScans = true;
        std::longjmp(context.jump, 1);
    }
    for (int i = 0; i < info->comps_in_scan; ++i)
        context.blockVisits += std::int64_t(info->cur_comp_info[i]->width_in_blocks)
                               * info->cur_comp_info[i]->height_in_blocks;
    if (context.blockVisits > kMaxBlockVisits) {
        context.tooMuchWork = true;
        std::longjmp(context.jump, 1);
    }
}

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr info)
{
    JpegContext &context = contextOf(info);
    const qint64 got = context.device->read(reinterpret_cast<char *>(context.buffer), kReadBytes);
    if (got < 0) {
        context.deviceError = context.device->errorString();
        std::longjmp(context.jump, 1);
    }
    if (got == 0) {
        context.endOfFile = true;
        std::longjmp(context.jump, 1);
    }
    context.source.next_input_byte = context.buffer;
    context.source.bytes_in_buffer = std::size_t(got);
    return TRUE;
}

void skipInput(j_decompress_ptr info, long count)
{
    JpegContext &context = contextOf(info);
    if (count <= 0)
        return;
    if (std::size_t(count) <= context.source.bytes_in_buffer) {
        context.source.next_input_byte += count;
        context.source.bytes_in_buffer -= std::size_t(count);
        return;
    }
    const std::int64_t target = context.device->pos()
                                + (count - std::int64_t(context.source.bytes_in_buffer));
    context.source.bytes_in_buffer = 0;
    if (target > context.deviceSize) {
        context.endOfFile = true;
        std::longjmp(context.jump, 1);
    }
    if (!context.device->seek(target)) {
        context.deviceError = context.device->errorString();
        std::longjmp(context.jump, 1);
    }
}

// Runs step, which calls the library, and returns false when it reported an error inside it.
template<typename Step>
bool underLibjpeg(JpegContext &context, const Step &step)
{
    if (setjmp(context.jump))
        return false;
    step();
    return true;
}

[[noreturn]] void fail(const JpegContext &context, const QString &what)
{
    if (context.messageCode == JERR_OUT_OF_MEMORY)
        throw std::bad_alloc();
    if (!context.deviceError.isEmpty())
        throw DecodeError(context.deviceError);
    if (context.endOfFile)
        throw DecodeError(QStringLiteral("the file ends inside its JPEG data"));
    if (context.tooManyScans)
        throw DecodeError(QStringLiteral("more than %1 progressive scans").arg(kMaxJpegScans));
    if (context.tooMuchWork)
        throw DecodeError(QStringLiteral("its scans would take more decoding work than a picture "
                                         "of its size needs"));
    if (context.messageCode == JERR_NO_BACKING_STORE)
        throw DecodeError(QStringLiteral("its scans need more than %1 MiB of memory to decode")
                              .arg(kMaxJpegWorkingBytes >> 20));
    throw DecodeError(QStringLiteral("%1 (%2)").arg(what, QString::fromLatin1(context.message)));
}

// Reads an APP1 marker: the first one that holds an EXIF block is kept (at most a marker's 65533
// bytes), and every other is passed over, so that however many a file holds they cost nothing.
boolean readApp1(j_decompress_ptr info)
{
    JpegContext &context = contextOf(info);
    jpeg_source_mgr &source = *info->src;
    const auto next = [&]() {
        // Never false: at the end of the file fillInput ends the decode itself.
        if (source.bytes_in_buffer == 0)
            (*source.fill_input_buffer)(info);
        --source.bytes_in_buffer;
        return *source.next_input_byte++;
    };
    const int high = next();
    long left = long(high << 8 | next()) - 2;
    static constexpr JOCTET kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    JOCTET prefix[sizeof kExif];
    std::size_t got = 0;
    while (left > 0 && got < sizeof kExif) {
        prefix[got++] = next();
        --left;
    }
    if (!context.exifFound && got == sizeof kExif && std::memcmp(prefix, kExif, sizeof kExif) == 0) {
        context.exifFound = true;
        while (left > 0) {
            context.exif[context.exifBytes++] = next();
            --left;
        }
    }
    if (left > 0)
        (*source.skip_input_data)(info, left);
    return TRUE;
}

// What decoding holds beside the plane, once the header is read: the reader's context (with its
// read buffer and the EXIF block) and its band of rows, and the library's memory. A file of several
// scans keeps every coefficient of the picture (64 of two bytes a block); one of a single scan only
// a few rows of blocks.
std::int64_t workingBytes(jpeg_decompress_struct &info)
{
    std::int64_t blocks = 0;
    std::int64_t rowBlocks = 0;
    for (int i = 0; i < info.num_components; ++i) {
        const jpeg_component_info &component = info.comp_info[i];
        blocks += std::int64_t(component.width_in_blocks) * component.height_in_blocks;
        rowBlocks += std::int64_t(component.width_in_blocks) * component.v_samp_factor;
    }
    const std::int64_t coefficients = jpeg_has_multiple_scans(&info) ? blocks * 128 : rowBlocks * 128;
    // Decoded samples: a few rows of blocks of every component, and our band of output rows.
    const std::int64_t samples = 4 * rowBlocks * 64
                                 + std::int64_t(info.image_width) * info.num_components * 4;
    return std::int64_t(sizeof(JpegContext)) + coefficients + samples;
}

// Channel averages of count decoded pixels of components channels each; colour goes through
// the BMP reader's conversion of 24-bit pixels.
void convertRow(const JSAMPLE *in, std::uint8_t *out, int count, int components, bool inverted,
                const RowConverter &colour)
{
    switch (components) {
    case 1:
        std::memcpy(out, in, std::size_t(count));
        return;
    case 3:
        colour.convert(in, out, count);
        return;
    default: // CMYK, stored as the inks or, inverted, as what they leave
        for (int x = 0; x < count; ++x, in += 4) {
            const auto ink = [&](int channel) { return inverted ? 255 - in[channel] : in[channel]; };
            out[x] = cmykAverage(ink(0), ink(1), ink(2), ink(3));
        }
    }
}

} // namespace

void decodeJpeg(QIODevice &device, DecodeTarget &target)
{
    // Not value-initialised, which would clear its read buffer on every file.
    const std::unique_ptr<JpegContext> context(new JpegContext);
    JpegContext &c = *context;
    c.device = &device;
    c.deviceSize = device.size();
    c.info.err = jpeg_std_error(&c.errors);
    c.info.client_data = &c; // kept by jpeg_create_decompress, for its own errors
    c.errors.error_exit = onError;
    c.errors.emit_message = onMessage;
    c.errors.output_message = onOutput;
    c.source.init_source = initSource;
    c.source.fill_input_buffer = fillInput;
    c.source.skip_input_data = skipInput;
    c.source.resync_to_restart = jpeg_resync_to_restart;
    c.source.term_source = termSource;
    c.progress.progress_monitor = onProgress;

    const bool headerRead = underLibjpeg(c, [&] {
        jpeg_create_decompress(&c.info);
        c.created = true;
        c.info.src = &c.source;
        c.info.progress = &c.progress;
        c.info.mem->max_memory_to_use = kMaxJpegWorkingBytes;
        // APP1 holds the EXIF block, and with it the orientation.
        jpeg_set_marker_processor(&c.info, JPEG_APP0 + 1, readApp1);
        jpeg_read_header(&c.info, TRUE);
    });
    if (!headerRead)
        fail(c, QStringLiteral("its JPEG header cannot be read"));
    target.setOrientation(exifOrientation(c.exif, c.exifBytes));
    target.addBufferBytes(workingBytes(c.info));
    target.declare(c.info.image_width, c.info.image_height);

    switch (c.info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        c.info.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        c.info.out_color_space = JCS_CMYK;
        break;
    default:
        c.info.out_color_space = JCS_RGB;
    }
    // Adobe's writers store CMYK inverted, and say so in their marker.
    const bool inverted = c.info.saw_Adobe_marker;
    if (!underLibjpeg(c, [&] { jpeg_start_decompress(&c.info); }))
        fail(c, QStringLiteral("its JPEG data cannot be decoded"));

    const int width = int(c.info.output_width);
    const int components = c.info.output_components;
    const int band = std::max(1, c.info.rec_outbuf_height);
    std::vector<JSAMPLE> samples(std::size_t(width) * std::size_t(components) * std::size_t(band));
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(band));
    for (int i = 0; i < band; ++i)
        rows[std::size_t(i)] = samples.data() + std::size_t(i) * std::size_t(width) * components;
    const RowConverter colour = byteColourConverter(3);
    target.begin();

    const bool rowsRead = underLibjpeg(c, [&] {
        while (c.info.output_scanline < c.info.output_height) {
            const int first = int(c.info.output_scanline);
            const int got = int(jpeg_read_scanlines(&c.info, rows.data(), JDIMENSION(band)));
            for (int i = 0; i < got; ++i) {
                convertRow(rows[std::size_t(i)], target.row(first + i), width, components, inverted, colour);
                target.rowDone(first + i);
            }
        }
    });
    if (!rowsRead)
        fail(c, QStringLiteral("its JPEG data cannot be decoded"));
}

} // namespace digitprep
