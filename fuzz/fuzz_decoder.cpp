// Feeds arbitrary bytes through one digit's pipeline: decode in whichever format the content
// says (BMP, PNG, JPEG or TIFF) with its ink bounds (checked against FindBounds), crop size, the
// 16 x 16 reduction and its text, and the grey and normalised cells, whose ink must lie where the
// 16 x 16 grid has it; what the headers alone promised (the size and the plane the workers budget
// for) must be what the decode gave. A refusal (digitprep::Error) is a fine outcome; a crash, a
// hang, a sanitizer report or an allocation beyond the limit is a finding.

#include "base/error.h"
#include "decode/bitmapdecoder.h"
#include "decode/grayplane.h"
#include "sample/bounds.h"
#include "sample/digitsample.h"
#include "sample/sample.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Reused across inputs, as the batch run reuses its plane across digits.
    static digitprep::GrayPlane plane;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    digitprep::InkBoundsCollector ink;
    try {
        digitprep::decodeBitmap(bytes, QStringLiteral("fuzz.bmp"), plane, &ink);
    } catch (const digitprep::Error &) {
        return 0;
    }
    const std::optional<digitprep::DecodeMemory> memory = digitprep::probeDecodeMemory(bytes);
    if (!memory || memory->shown.width != plane.width() || memory->shown.height != plane.height()
        || memory->plane != std::int64_t(plane.width()) * plane.height())
        __builtin_trap();
    // The bounds found while decoding must be the ones FindBounds finds in the plane.
    if (!(ink.bounds() == digitprep::FindBounds(plane)))
        __builtin_trap();
    const digitprep::DigitSample sample = digitprep::sampleFromPlane(plane, ink.bounds());
    if (digitprep::gridText(sample.grid).size() != 7 * digitprep::kGridSize * digitprep::kGridSize)
        __builtin_trap();
    // The grey shares of the same 16 cells are above 0 exactly where the grid has ink.
    const digitprep::DigitSample grey =
        digitprep::sampleFromPlane(plane, ink.bounds(), 255, {16, true, false});
    for (int y = 0; y < digitprep::kGridSize; ++y)
        for (int x = 0; x < digitprep::kGridSize; ++x)
            if (grey.cells.isInk(x, y) != sample.grid.isInk(x, y) || grey.cells.ink(x, y) > grey.cells.area())
                __builtin_trap();
    const digitprep::DigitSample normalised =
        digitprep::sampleFromPlane(plane, ink.bounds(), 255, {28, true, true});
    if (digitprep::cellGridText(normalised.cells).size() != 7 * 28 * 28)
        __builtin_trap();
    return 0;
}
