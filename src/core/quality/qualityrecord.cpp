/*
 * Turns a finished sample into the compact record an audit keeps, and converts grids to and from
 * their packed form. qualityRecord() packs the grid first, since the ink count behind its blank,
 * full and tiny flags is taken from the packed cells.
 */
#include "quality/qualityrecord.h"

#include <QHashFunctions>

#include <algorithm>

namespace digitprep {

namespace qualityflag {

const char *word(int index)
{
    // Indexed by bit number, so the order must match the flag constants: kTiny is bit 3, "tiny" is
    // entry 3.
    static const char *const kWords[kCount] = {"blank",     "full",    "edges",  "tiny",
                                               "duplicate", "suspect", "swapped"};
    return index >= 0 && index < kCount ? kWords[index] : "";
}

QString words(std::uint8_t flags)
{
    QString text;
    for (int index = 0; index < kCount; ++index) {
        if (!(flags & (1u << index)))
            continue;
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QLatin1String(word(index));
    }
    return text;
}

} // namespace qualityflag

PackedGrid packGrid(const Grid &grid)
{
    PackedGrid cells{};
    // Row 5 lands in word 1, shifted left by 16; rows are OR-ed in, so the words must start at
    // zero.
    for (int y = 0; y < kGridSize; ++y)
        cells[std::size_t(y / 4)] |= std::uint64_t(grid.rows[std::size_t(y)]) << (16 * (y % 4));
    return cells;
}

Grid unpackGrid(const PackedGrid &cells)
{
    Grid grid;
    // The cast to 16 bits drops the rows packed above row y.
    for (int y = 0; y < kGridSize; ++y)
        grid.rows[std::size_t(y)] = quint16(cells[std::size_t(y / 4)] >> (16 * (y % 4)));
    return grid;
}

QualityRecord qualityRecord(const DigitSample &sample, int label, qint64 item, qint64 line,
                            std::uint32_t group)
{
    QualityRecord record;
    record.cells = packGrid(sample.grid);
    record.pictureHash = sample.pictureHash;
    // Kept below kNoRecord, so no stored place equals that marker; negatives become 0.
    record.item = std::uint32_t(std::clamp<qint64>(item, 0, kNoRecord - 1));
    record.line = std::uint32_t(std::clamp<qint64>(line, 0, kNoRecord - 1));
    record.group = group;
    record.label = std::uint8_t(label) & 15u;
    // The distance to an empty grid is the count of ink cells.
    const int inkCells = hammingDistance(record.cells, PackedGrid{});
    if (inkCells == 0)
        record.flags |= qualityflag::kBlank;
    else if (inkCells == kGridSize * kGridSize)
        record.flags |= qualityflag::kFull;
    if (sample.inkOnEveryEdge)
        record.flags |= qualityflag::kEdges;
    if (inkCells > 0 && std::max(sample.crop.nw, sample.crop.nh) < kTinyPixels)
        record.flags |= qualityflag::kTiny;
    return record;
}

std::uint32_t groupId(QStringView name)
{
    // A fixed seed, so that a group's id does not change from run to run.
    return std::uint32_t(qHash(name, 0));
}

} // namespace digitprep
