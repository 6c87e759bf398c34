#include "output/flagcolours.h"

#include "quality/qualityrecord.h"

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

int framingFlag(std::uint8_t flags)
{
    static const std::uint8_t kOrder[] = {qualityflag::kSwapped,   qualityflag::kSuspect,
                                          qualityflag::kDuplicate, qualityflag::kBlank,
                                          qualityflag::kFull,      qualityflag::kTiny,
                                          qualityflag::kEdges};
    for (std::uint8_t flag : kOrder)
        if (flags & flag)
            return __builtin_ctz(flag);
    return -1;
}

} // namespace digitprep
