#pragma once

#include "decode/grayplane.h"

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

// Qt's readers refuse an image over their allocation limit, 128 MB by default and far below ours.
// The limit is one value for the whole process, so it is raised once, on the first call, and then
// never written again while another thread may be reading: to twice kMaxDecodedBytes, since Qt
// holds 16-bit colour at 8 bytes a pixel where our limit counts 4. Our own header checks bound
// every image before Qt reads it.
void raiseQtAllocationLimit();

// Copies image into plane as channel averages. Alpha is ignored; an index beyond the colour
// table of an indexed image reads as black.
void planeFromImage(const QImage &image, GrayPlane &plane);

} // namespace digitprep
