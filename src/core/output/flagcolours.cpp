#include "output/flagcolours.h"

namespace digitprep {

QRgb flagColour(int index)
{
    // Colours far apart from one another and from the sheet's black, white and grey.
    static const QRgb kColours[qualityflag::kCount] = {
        qRgb(0x1f, 0x77, 0xb4), // blank: blue
        qRgb(0x2c, 0xa0, 0x2c), // full: green
        qRgb(0x8c, 0x56, 0x4b), // edges: brown
        qRgb(0x94, 0x67, 0xbd), // tiny: violet
        qRgb(0xff, 0x7f, 0x0e), // duplicate: orange
        qRgb(0xd6, 0x27, 0x28), // suspect: red
        qRgb(0xe3, 0x17, 0xc8), // swapped: magenta
    };
    return index >= 0 && index < qualityflag::kCount ? kColours[index] : qRgb(128, 128, 128);
}

const int kFlagsByWeight[qualityflag::kCount] = {6, 5, 4, 0, 1, 3, 2};

int framingFlag(std::uint8_t flags)
{
    for (int index : kFlagsByWeight)
        if (flags & (1u << index))
            return index;
    return -1;
}

} // namespace digitprep
