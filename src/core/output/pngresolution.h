#pragma once

#include <QImage>

namespace digitprep {

// The resolution every PNG of a run records: what Qt gives an image made without a screen
// (100 dots per inch), so the bytes are the same from the command line and from the window,
// whose images would otherwise take the screen's.
constexpr int kPngDotsPerMeter = 3937;

inline QImage withFixedResolution(QImage image)
{
    image.setDotsPerMeterX(kPngDotsPerMeter);
    image.setDotsPerMeterY(kPngDotsPerMeter);
    return image;
}

} // namespace digitprep
