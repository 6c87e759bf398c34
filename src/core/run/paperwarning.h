#pragma once

#include "sample/digitsample.h"

#include <QString>

namespace digitprep {

// Counts the digits whose ink reached all four edges of their picture. When most do, the paper
// is most likely not white: every pixel of it counts as ink and each crop is the whole page,
// which no later step can tell from a digit.
class PaperWarning
{
public:
    void add(const DigitSample &sample)
    {
        ++digits_;
        if (sample.inkOnEveryEdge)
            ++inkOnEveryEdge_;
    }

    // When more than half of the digits, and at least ten, had ink on every edge: "N of M digits
    // had ink on all four edges of their picture: the paper may not be white", with "; try
    // --ink-threshold auto" unless automatic says that the level was already chosen per bitmap.
    // Otherwise empty.
    QString message(bool automatic) const;

    // The same without the advice: "N of M digits had ink on all four edges of their picture:
    // the paper may not be white", or empty.
    QString finding() const;

private:
    qint64 digits_ = 0;
    qint64 inkOnEveryEdge_ = 0;
};

} // namespace digitprep
