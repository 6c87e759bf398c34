#pragma once

#include "base/error.h"
#include "decode/bitmapdecoder.h"

#include <QString>

namespace testsupport {

// The message decoding the file at path throws, or an empty string.
inline QString fileRefusal(const QString &path)
{
    try {
        digitprep::GrayPlane plane;
        digitprep::BitmapFileDecoder().decode(path, plane);
    } catch (const digitprep::Error &error) {
        return error.message();
    }
    return {};
}

} // namespace testsupport
