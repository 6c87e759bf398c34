#pragma once

// Pixel-exact fixtures: pictures painted in the test and turned into planes of channel averages.

#include "decode/grayplane.h"

#include <QColor>
#include <QImage>
#include <QRandomGenerator>

namespace testsupport {

// A white picture of the given size, in a format whose pixels tests can set exactly.
inline QImage whitePicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

inline void fillRect(QImage &image, int left, int top, int right, int bottom, QRgb colour)
{
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            image.setPixel(x, y, colour);
}

// The channel averages (R + G + B) / 3 of a picture, as the decoder would produce them.
inline digitprep::GrayPlane planeFromImage(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    digitprep::GrayPlane plane;
    plane.resize(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            plane.row(y)[x] = std::uint8_t((qRed(line[x]) + qGreen(line[x]) + qBlue(line[x])) / 3);
    }
    return plane;
}

// A plane of random averages: each pixel black (0..127) with the given chance, else white
// (128..255, so binarisation is exercised on both sides of the threshold).
inline digitprep::GrayPlane randomPlane(int width, int height, int blackPermille, quint32 seed)
{
    QRandomGenerator random(seed);
    digitprep::GrayPlane plane;
    plane.resize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            plane.row(y)[x] = std::uint8_t(
                int(random.bounded(1000)) < blackPermille ? random.bounded(128) : 128 + random.bounded(128));
    return plane;
}

} // namespace testsupport
