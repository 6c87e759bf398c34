#include "sample/inkthreshold.h"

namespace digitprep {

namespace {

using u128 = unsigned __int128;

// A 192-bit product a * b, as the high 64 bits and the low 128, for exact comparisons.
struct Wide
{
    std::uint64_t high;
    u128 low;

    friend bool operator>(const Wide &x, const Wide &y)
    {
        return x.high != y.high ? x.high > y.high : x.low > y.low;
    }
};

Wide multiply(u128 a, std::uint64_t b)
{
    const u128 lowPart = u128(std::uint64_t(a)) * b;
    const u128 highPart = u128(std::uint64_t(a >> 64)) * b;
    const u128 low = lowPart + (highPart << 64);
    const std::uint64_t carry = low < lowPart ? 1 : 0;
    return {std::uint64_t(highPart >> 64) + carry, low};
}

} // namespace

bool parseInkThreshold(const QString &text, InkThreshold &threshold)
{
    if (text == QLatin1String("auto")) {
        threshold = {kNotWhiteThreshold, true};
        return true;
    }
    if (text.isEmpty() || text.size() > 3)
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const int level = text.toInt();
    if (level < 1 || level > 255)
        return false;
    threshold = {level, false};
    return true;
}

QString inkThresholdProblem(const QString &text)
{
    return QStringLiteral("the ink threshold must be 'auto' or a whole number from 1 to 255, "
                          "not '%1'")
        .arg(text);
}

int otsuThreshold(const LevelHistogram &histogram)
{
    // For the split "levels up to k" / "the rest", with n0 pixels summing to s0 below and N
    // pixels summing to S in all, the between-class variance is (s0 N - S n0)^2 / (n0 n1 N^2).
    // N is the same for every split, so D^2 / (n0 n1) with D = s0 N - S n0 is compared. A bitmap
    // has at most 2^28 pixels and S < 2^36, so |D| < 2^64, D^2 < 2^128 and n0 n1 < 2^56; the
    // cross products of two candidates fit in 192 bits.
    std::uint64_t total = 0;
    std::uint64_t sum = 0;
    for (int level = 0; level < 256; ++level) {
        total += histogram[level];
        sum += histogram[level] * std::uint64_t(level);
    }
    bool found = false;
    u128 bestSquare = 0;
    std::uint64_t bestProduct = 1;
    int best = kNotWhiteThreshold;
    std::uint64_t below = 0;
    std::uint64_t belowSum = 0;
    for (int level = 0; level < 255; ++level) {
        below += histogram[level];
        belowSum += histogram[level] * std::uint64_t(level);
        const std::uint64_t above = total - below;
        if (below == 0 || above == 0)
            continue;
        const u128 left = u128(belowSum) * total;
        const u128 right = u128(sum) * below;
        const std::uint64_t difference = std::uint64_t(left > right ? left - right : right - left);
        const u128 square = u128(difference) * difference;
        const std::uint64_t product = below * above;
        // square / product > bestSquare / bestProduct, strictly, so a tie keeps the lower split.
        if (!found || multiply(square, bestProduct) > multiply(bestSquare, product)) {
            found = true;
            bestSquare = square;
            bestProduct = product;
            best = level + 1;
        }
    }
    return best;
}

void HistogramCollector::beginImage(int width, int)
{
    width_ = width;
    histogram_.fill(0);
}

void HistogramCollector::takeRow(int, const std::uint8_t *row)
{
    for (int x = 0; x < width_; ++x)
        ++histogram_[row[x]];
}

} // namespace digitprep
