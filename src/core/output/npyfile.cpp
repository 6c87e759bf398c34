/*
 * Writes samples as a pair of NumPy arrays of bytes, one of cells and one of labels, appended in
 * step so that equal indexes belong together. The headers go out first with a count of 0 and are
 * overwritten on saving, once the count is known. This relies on both versions of a header having
 * the same length, which the padding ensures.
 */
#include "output/npyfile.h"


namespace digitprep {

namespace {

// Magic string, version 1.0 and the header's length take the first ten bytes; NumPy aligns the
// data that follows to 64 bytes.
constexpr int kPreambleBytes = 10;
constexpr int kAlignment = 64;

} // namespace

QString npyDataPath(const QString &prefix)
{
    return prefix + QLatin1String("-x.npy");
}

QString npyLabelPath(const QString &prefix)
{
    return prefix + QLatin1String("-y.npy");
}

QString npyHeldOutPrefix(const QString &prefix)
{
    return prefix + QLatin1String("-test");
}

QByteArray npyHeader(const QList<qint64> &shape)
{
    QByteArray dimensions;
    for (const qint64 size : shape)
        dimensions += QByteArray::number(size) + ", ";
    // A tuple of one keeps its comma, as Python writes it: "(N,)".
    dimensions.chop(shape.size() == 1 ? 1 : 2);
    QByteArray header = "{'descr': '|u1', 'fortran_order': False, 'shape': (" + dimensions + "), }";
    // Rounds up to whole blocks, counting the newline: for shape (0,) the text is 57 bytes, 10 +
    // 57 + 1 = 68 becomes 128, and 60 spaces are added.
    const qsizetype padded = (kPreambleBytes + header.size() + 1 + kAlignment - 1) / kAlignment * kAlignment;
    header += QByteArray(padded - kPreambleBytes - header.size() - 1, ' ') + '\n';

    // The explicit length keeps the final zero byte, which would otherwise end the string.
    QByteArray bytes("\x93NUMPY\x01\x00", 8);
    bytes += char(header.size() & 0xff);
    bytes += char(header.size() >> 8);
    bytes += header;
    return bytes;
}

NpySamples::NpySamples(const QString &prefix, WrittenFiles &written, int cells)
    : cells_(npyDataPath(prefix), written), labels_(npyLabelPath(prefix), written), side_(cells)
{
    cells_.append(npyHeader({0, side_, side_}));
    labels_.append(npyHeader({0}));
}

template<typename Level>
void NpySamples::addCells(int digit, Level level)
{
    // Filled row by row, x fastest, to agree with the header's 'fortran_order': False.
    QByteArray cells(side_ * side_, Qt::Uninitialized);
    char *cell = cells.data();
    for (int y = 0; y < side_; ++y)
        for (int x = 0; x < side_; ++x)
            *cell++ = char(level(x, y));
    cells_.append(cells);
    labels_.append(QByteArray(1, char(digit)));
    ++count_;
}

void NpySamples::add(const Grid &grid, int digit)
{
    addCells(digit, [&](int x, int y) { return grid.isInk(x, y) ? 1 : 0; });
}

void NpySamples::add(const DigitSample &sample, int digit)
{
    if (sample.cells.isEmpty())
        add(sample.grid, digit);
    else
        addCells(digit, [&](int x, int y) { return int(sample.cells.level(x, y)); });
}

void NpySamples::save()
{
    cells_.overwriteStart(npyHeader({count_, side_, side_}));
    cells_.commit();
    labels_.overwriteStart(npyHeader({count_}));
    labels_.commit();
}

} // namespace digitprep
