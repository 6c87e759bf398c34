#pragma once

#include "decode/rowconsumer.h"

#include <QString>

#include <array>
#include <cstdint>

namespace digitprep {

// Today's ink rule: anything but pure white is ink.
constexpr int kNotWhiteThreshold = 255;

// How the ink bounds tell ink from paper: a pixel is ink when its channel average is below the
// threshold. Binarisation of the crop does not use it.
struct InkThreshold
{
    // 1 to 255; 255 makes every pixel that is not pure white ink.
    int level = kNotWhiteThreshold;
    // Chooses the level for each bitmap from its own histogram (otsuThreshold); level is unused.
    bool automatic = false;

    friend bool operator==(const InkThreshold &a, const InkThreshold &b)
    {
        return a.automatic == b.automatic && (a.automatic || a.level == b.level);
    }
};

// Reads "auto" or an integer 1 to 255 written in plain decimal digits. Returns false, leaving
// threshold as it is, for anything else.
bool parseInkThreshold(const QString &text, InkThreshold &threshold);

// What is wrong with text that parseInkThreshold refused, for a bad-usage message.
QString inkThresholdProblem(const QString &text);

// How many pixels of a bitmap have each channel average.
using LevelHistogram = std::array<std::uint64_t, 256>;

// The ink threshold Otsu's method gives: the split into a darker and a lighter class of levels
// that maximises the between-class variance, compared exactly in integers, ties going to the
// lower split; the result is the first level of the lighter class. A histogram with fewer than
// two levels in use gives 255, today's rule.
int otsuThreshold(const LevelHistogram &histogram);

// Gathers the histogram of a bitmap's channel averages while it is decoded.
class HistogramCollector final : public RowConsumer
{
public:
    void beginImage(int width, int height) override;
    void takeRow(int y, const std::uint8_t *row) override;

    const LevelHistogram &histogram() const { return histogram_; }

private:
    int width_ = 0;
    LevelHistogram histogram_{};
};

} // namespace digitprep
