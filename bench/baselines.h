#pragma once

#include <QString>

#include <cstdint>

namespace bench {

// The yardsticks the batch run is measured against. Each throws std::runtime_error naming the
// file that failed.

// Reads every byte of 0.bmp .. 9.bmp in directory and throws them away, as cat > /dev/null would. Returns the
// number of bytes read.
std::int64_t readDigitFiles(const QString &directory);

// Decodes those ten files with Qt's own BMP reader, its allocation limit raised so the large sets
// load, and drops each image.
void decodeDigitFilesWithQt(const QString &directory);

// Replaces the file at path with a data-file-sized text the way the batch run replaces its data
// file and each 16 x 16 image (a new file beside it, renamed over the old one), and returns the
// seconds it took: the cost the file system adds to each of those saves.
double timeFileReplace(const QString &path);

} // namespace bench
