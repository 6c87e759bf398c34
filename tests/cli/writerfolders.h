#pragma once

// Writer folders of drawings that tell digits and writers apart, for the flags' tests.

#include <QImage>

namespace clitest {

inline QImage whitePage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Inks the pixels from (left, top) to (right, bottom), both included.
inline void ink(QImage &image, int left, int top, int right, int bottom)
{
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            image.setPixel(x, y, qRgb(0, 0, 0));
}

// Writer writer's drawing of digit: a box with a bar whose height tells the digit, and a dot
// that tells the writer, so that one digit's drawings are a cell or two apart and two digits'
// thirty.
inline QImage drawing(int digit, int writer)
{
    QImage image = whitePage(60, 60);
    ink(image, 4, 4, 55, 5);
    ink(image, 4, 54, 55, 55);
    ink(image, 4, 4, 5, 55);
    ink(image, 54, 4, 55, 55);
    ink(image, 10, 8 + 4 * digit, 49, 15 + 4 * digit);
    image.setPixel(8 + writer % 40, 52, qRgb(0, 0, 0));
    return image;
}

} // namespace clitest
