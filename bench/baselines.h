#pragma once

#include <QString>

#include <cstdint>

namespace bench {

// The two yardsticks the batch run is measured against, each over 0.bmp .. 9.bmp of directory.
// Both throw std::runtime_error naming the file that failed.

// Reads every byte of the ten files and throws them away, as cat > /dev/null would. Returns the
// number of bytes read.
std::int64_t readDigitFiles(const QString &directory);

// Decodes the ten files with Qt's own BMP reader, its allocation limit raised so the large sets
// load, and drops each image.
void decodeDigitFilesWithQt(const QString &directory);

} // namespace bench
