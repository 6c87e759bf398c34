#pragma once

#include "output/streamedfile.h"
#include "sample/digitsample.h"
#include "sample/sample.h"

#include <QByteArray>
#include <QList>
#include <QString>


namespace digitprep {

class WrittenFiles;

// The samples of a run as two NumPy arrays, in the order they were added: PREFIX-x.npy, N x 16 x
// 16 unsigned bytes (1 for ink; row, then column, as in the data file's lines) and PREFIX-y.npy,
// N unsigned bytes (the digit). Each sample goes to the files as it is added (see StreamedFile),
// after headers that say no samples; save() puts the count in them, whose digits fit in the
// room the headers' padding leaves for any count. Samples made in another shape give N x G x G
// bytes, each cell's CellGrid::level() (0 or 1, or round(255 x share) for grey).
class NpySamples
{
public:
    // Starts both arrays, of samples with cells x cells cells. Throws Error "cannot write PATH:
    // REASON".
    NpySamples(const QString &prefix, WrittenFiles &written, int cells = kGridSize);

    void add(const Grid &grid, int digit);
    // The sample's cells, or its grid for the default shape; they must have the arrays' side.
    void add(const DigitSample &sample, int digit);

    qint64 count() const { return count_; }

    // Replaces PREFIX-x.npy and then PREFIX-y.npy, each whole. Throws Error "cannot write PATH:
    // REASON".
    void save();

private:
    // Appends a sample whose cell (x, y) holds level(x, y).
    template<typename Level>
    void addCells(int digit, Level level);

    StreamedFile cells_;
    StreamedFile labels_;
    const int side_;
    qint64 count_ = 0;
};

// PREFIX-x.npy and PREFIX-y.npy.
QString npyDataPath(const QString &prefix);
QString npyLabelPath(const QString &prefix);
// PREFIX-test: the prefix of the held-out share's arrays.
QString npyHeldOutPrefix(const QString &prefix);

// The start of an array of unsigned bytes of the given shape in NumPy's format, version 1.0: the
// magic string, the version and the header ("{'descr': '|u1', 'fortran_order': False, 'shape':
// (...), }", padded with spaces to a multiple of 64 bytes, ended by a line end). The array's
// bytes follow it, row by row.
QByteArray npyHeader(const QList<qint64> &shape);

} // namespace digitprep
