#pragma once

#include "bmp/grayplane.h"

#include <QString>

class QImage;
class QIODevice;

namespace digitprep {

// Decodes the device's content with Qt's BMP reader, whatever the content turns out to be
// (never as another format), with Qt's allocation limit raised to kMaxDecodedBytes. Pixels the
// data leaves undefined (skipped by run-length codes) read as colour 0. Tests use it on any
// bitmap to compare with our own decoding.
// Throws Error "cannot read NAME: REASON" when Qt cannot decode the data, among others when its
// rows are too wide for a QImage.
void decodeWithQtReader(QIODevice &device, const QString &name, GrayPlane &plane);

// Copies image into plane as channel averages. Alpha is ignored; an index beyond the colour
// table of an indexed image reads as black.
void planeFromImage(const QImage &image, GrayPlane &plane);

} // namespace digitprep
