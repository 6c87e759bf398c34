#pragma once

#include "sample/digitsample.h"
#include "sample/sample.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

namespace digitprep {

class WrittenFiles;

// The samples of a run as two NumPy arrays, in the order they were added: PREFIX-x.npy, N x 16 x
// 16 unsigned bytes (1 for ink; row, then column, as in the data file's lines) and PREFIX-y.npy,
// N unsigned bytes (the digit). Held in memory as grids, 33 bytes a sample, and spread out to a
// byte a cell only as the file is written whole. Samples made in another shape give N x G x G
// bytes, each cell's CellGrid::level() (0 or 1, or round(255 x share) for grey), held as those
// bytes; every sample of a run has the same shape.
class NpySamples
{
public:
    void add(const Grid &grid, int digit);
    // The sample's cells, or its grid for the default shape.
    void add(const DigitSample &sample, int digit);

    qint64 count() const { return labels_.size(); }

    // Replaces PREFIX-x.npy and PREFIX-y.npy (output/filereplace.h). Throws Error
    // "cannot write PATH: REASON".
    void save(const QString &prefix, WrittenFiles &written) const;

private:
    std::vector<Grid> grids_;
    int cellsSide_ = kGridSize;
    QByteArray levels_; // cellsSide_ x cellsSide_ bytes a sample of another shape
    QByteArray labels_;
};

// PREFIX-x.npy and PREFIX-y.npy.
QString npyDataPath(const QString &prefix);
QString npyLabelPath(const QString &prefix);

// The start of an array of unsigned bytes of the given shape in NumPy's format, version 1.0: the
// magic string, the version and the header ("{'descr': '|u1', 'fortran_order': False, 'shape':
// (...), }", padded with spaces to a multiple of 64 bytes, ended by a line end). The array's
// bytes follow it, row by row.
QByteArray npyHeader(const QList<qint64> &shape);

} // namespace digitprep
