/*
 * Compares the start of a file with fixed signatures in turn and throws when none matches.
 */
#include "decode/imageformat.h"

#include "decode/decodeerror.h"

#include <cstring>

namespace digitprep {

namespace {

bool startsWith(const QByteArray &head, const char *signature, int length)
{
    // The length test comes first so that memcmp never reads past a short head; memcmp also
    // compares the zero bytes inside the TIFF signatures, where a string comparison would stop.
    return head.size() >= length && std::memcmp(head.constData(), signature, length) == 0;
}

} // namespace

ImageFormat formatFromContent(const QByteArray &head, std::int64_t size)
{
    if (startsWith(head, "BM", 2))
        return ImageFormat::Bmp;
    if (startsWith(head, "\x89PNG\r\n\x1A\n", 8))
        return ImageFormat::Png;
    if (startsWith(head, "\xFF\xD8\xFF", 3))
        return ImageFormat::Jpeg;
    // Classic TIFF, and BigTIFF with its 64-bit offsets.
    if (startsWith(head, "II*\0", 4) || startsWith(head, "MM\0*", 4) || startsWith(head, "II+\0", 4)
        || startsWith(head, "MM\0+", 4))
        return ImageFormat::Tiff;
    // An empty head fails every length test and ends here; size only chooses the wording.
    throw DecodeError(size == 0 ? QStringLiteral("not a BMP, PNG, JPEG or TIFF file (the file is empty)")
                                : QStringLiteral("not a BMP, PNG, JPEG or TIFF file"));
}

} // namespace digitprep
