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

QByteArray npyBytes(const QList<qint64> &shape, const QByteArray &data)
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
    bytes += data;
    return bytes;
}

void NpySamples::add(const Grid &grid, int digit)
{
    for (int y = 0; y < kGridSize; ++y)
        for (int x = 0; x < kGridSize; ++x)
            cells_ += char(grid.isInk(x, y) ? 1 : 0);
    labels_ += char(digit);
}

void NpySamples::save(const QString &prefix, WrittenFiles &written) const
{
    replaceFile(npyDataPath(prefix), npyBytes({count(), kGridSize, kGridSize}, cells_), written);
    replaceFile(npyLabelPath(prefix), npyBytes({count()}, labels_), written);
}

} // namespace digitprep
