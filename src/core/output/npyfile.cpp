#include "output/npyfile.h"

#include "output/filereplace.h"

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

QByteArray npyHeader(const QList<qint64> &shape)
{
    QByteArray dimensions;
    for (const qint64 size : shape)
        dimensions += QByteArray::number(size) + ", ";
    // A tuple of one keeps its comma, as Python writes it: "(N,)".
    dimensions.chop(shape.size() == 1 ? 1 : 2);
    QByteArray header = "{'descr': '|u1', 'fortran_order': False, 'shape': (" + dimensions + "), }";
    const qsizetype padded = (kPreambleBytes + header.size() + 1 + kAlignment - 1) / kAlignment * kAlignment;
    header += QByteArray(padded - kPreambleBytes - header.size() - 1, ' ') + '\n';

    QByteArray bytes("\x93NUMPY\x01\x00", 8);
    bytes += char(header.size() & 0xff);
    bytes += char(header.size() >> 8);
    bytes += header;
    return bytes;
}

void NpySamples::add(const Grid &grid, int digit)
{
    grids_.push_back(grid);
    labels_ += char(digit);
}

void NpySamples::add(const DigitSample &sample, int digit)
{
    if (sample.cells.isEmpty()) {
        add(sample.grid, digit);
        return;
    }
    cellsSide_ = sample.cells.size();
    for (int y = 0; y < cellsSide_; ++y)
        for (int x = 0; x < cellsSide_; ++x)
            levels_ += char(sample.cells.level(x, y));
    labels_ += char(digit);
}

void NpySamples::save(const QString &prefix, WrittenFiles &written) const
{
    QByteArray cells = npyHeader({count(), cellsSide_, cellsSide_});
    cells += levels_;
    const qsizetype start = cells.size();
    cells.resize(start + qsizetype(grids_.size()) * kGridSize * kGridSize);
    char *cell = cells.data() + start;
    for (const Grid &grid : grids_)
        for (int y = 0; y < kGridSize; ++y)
            for (int x = 0; x < kGridSize; ++x)
                *cell++ = char(grid.isInk(x, y) ? 1 : 0);
    replaceFile(npyDataPath(prefix), cells, written);
    replaceFile(npyLabelPath(prefix), npyHeader({count()}) + labels_, written);
}

} // namespace digitprep
