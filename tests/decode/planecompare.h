#pragma once

#include "decode/grayplane.h"
#include "decode/rowconsumer.h"

#include <QImage>
#include <QString>

#include <cstdlib>
#include <cstring>

// Where two planes of channel averages differ, for failure messages; empty when they agree.
inline QString planeDifference(const digitprep::GrayPlane &actual, const digitprep::GrayPlane &expected)
{
    if (actual.width() != expected.width() || actual.height() != expected.height())
        return QStringLiteral("size %1 x %2, expected %3 x %4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            if (actual.row(y)[x] != expected.row(y)[x])
                return QStringLiteral("first difference at pixel (%1, %2): %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(actual.row(y)[x])
                    .arg(expected.row(y)[x]);
    return {};
}

// The same against a reference picture, comparing only its opaque pixels with their channel
// averages: a transparent reference pixel stands for "any colour". Averages may differ by up to
// tolerance.
inline QString referenceDifference(const digitprep::GrayPlane &actual, const QImage &reference,
                                   int tolerance = 0)
{
    const QImage image = reference.convertToFormat(QImage::Format_ARGB32);
    if (actual.width() != image.width() || actual.height() != image.height())
        return QStringLiteral("size %1 x %2, reference %3 x %4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(image.width())
            .arg(image.height());
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                continue;
            const int expected = (qRed(line[x]) + qGreen(line[x]) + qBlue(line[x])) / 3;
            if (std::abs(actual.row(y)[x] - expected) > tolerance)
                return QStringLiteral("first difference at pixel (%1, %2): %3, reference %4 (#%5)")
                    .arg(x)
                    .arg(y)
                    .arg(actual.row(y)[x])
                    .arg(expected)
                    .arg(line[x] & 0xFFFFFF, 6, 16, QLatin1Char('0'));
        }
    }
    return {};
}

// Keeps the rows a decode hands over, to compare with its plane.
class RowCopy final : public digitprep::RowConsumer
{
public:
    void beginImage(int width, int height) override
    {
        copy.resize(width, height);
        taken = 0;
    }
    void takeRow(int y, const std::uint8_t *row) override
    {
        std::memcpy(copy.row(y), row, std::size_t(copy.width()));
        ++taken;
    }

    digitprep::GrayPlane copy;
    int taken = 0;
};
