/*
 * Compares two pictures for tests and describes the first mismatch as text for a failure message.
 */
#pragma once

#include <QImage>
#include <QString>

namespace testsupport {

// Empty when the two pictures have the same size and colours, else the first differing pixel.
inline QString firstPixelDifference(const QImage &actual, const QImage &expected)
{
    // Must come first, since the loop reads both pictures at coordinates taken from one.
    if (actual.size() != expected.size())
        return QStringLiteral("size %1 x %2, expected %3 x %4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    // A common format makes pictures stored differently comparable, and leaves alpha out of the
    // comparison.
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    const QImage e = expected.convertToFormat(QImage::Format_RGB32);
    // Goes row by row from the top.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != e.pixel(x, y))
                return QStringLiteral("pixel (%1, %2): #%3, expected #%4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y) & 0xFFFFFFu, 6, 16, QLatin1Char('0'))
                    .arg(e.pixel(x, y) & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
    return {};
}

} // namespace testsupport
