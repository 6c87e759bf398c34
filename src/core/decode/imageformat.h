#pragma once

#include <QByteArray>

#include <cstdint>

namespace digitprep {

// What a file holds, as its first bytes say; its name never counts.
enum class ImageFormat { Bmp, Png, Jpeg, Tiff };

// The longest signature looked for, PNG's.
constexpr int kFormatSignatureBytes = 8;

// The format of a file of size bytes whose first bytes are head (at least kFormatSignatureBytes
// of them, where the file has that many). Throws DecodeError "not a BMP, PNG, JPEG or TIFF file"
// for anything else.
ImageFormat formatFromContent(const QByteArray &head, std::int64_t size);

} // namespace digitprep
