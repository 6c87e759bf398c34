#include "output/sheetrows.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>

namespace digitprep {

namespace {

// A row's bytes: its label, cells and items, then each processed cell's picture.
void write(QDataStream &out, const SheetRow &row)
{
    out << row.number << row.name << row.processed << row.firstItem;
    out.writeRawData(reinterpret_cast<const char *>(row.flags.data()), SheetRow::kCells);
    for (const std::int32_t offset : row.itemOffsets)
        out << offset;
    for (int cell = 0; cell < SheetRow::kCells; ++cell) {
        if (!row.holds(cell))
            continue;
        const std::size_t index = std::size_t(cell);
        out << row.sides[index];
        if (row.sides[index] == 0) {
            for (const quint16 bits : row.grids[index].rows)
                out << bits;
        } else {
            out.writeRawData(reinterpret_cast<const char *>(row.greys[index].data()),
                             int(row.greys[index].size()));
        }
    }
}

void read(QDataStream &in, SheetRow &row)
{
    in >> row.number >> row.name >> row.processed >> row.firstItem;
    in.readRawData(reinterpret_cast<char *>(row.flags.data()), SheetRow::kCells);
    for (std::int32_t &offset : row.itemOffsets)
        in >> offset;
    for (int cell = 0; cell < SheetRow::kCells; ++cell) {
        if (!row.holds(cell))
            continue;
        const std::size_t index = std::size_t(cell);
        in >> row.sides[index];
        if (row.sides[index] == 0) {
            for (quint16 &bits : row.grids[index].rows)
                in >> bits;
        } else {
            const int side = row.sides[index];
            row.greys[index].resize(std::size_t(side) * std::size_t(side));
            in.readRawData(reinterpret_cast<char *>(row.greys[index].data()), side * side);
        }
    }
}

QByteArray bytesOf(const std::vector<SheetRow> &rows)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    for (const SheetRow &row : rows)
        write(out, row);
    return bytes;
}

} // namespace

void SheetRow::set(int cell, const DigitSample &sample)
{
    const std::size_t index = std::size_t(cell);
    processed = std::uint16_t(processed | (1u << cell));
    const CellGrid &cells = sample.cells;
    if (cells.isEmpty()) {
        grids[index] = sample.grid;
        sides[index] = 0;
        greys[index].clear();
        return;
    }
    // More cells than pixels are kept as the pixels that show them: the darkest of each pixel's
    // cells, which drawing the square again leaves as it is.
    const int side = std::min(cells.size(), kMaxSide);
    sides[index] = std::uint8_t(side);
    greys[index].resize(std::size_t(side) * std::size_t(side));
    std::uint8_t *grey = greys[index].data();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x, ++grey)
            *grey = side == cells.size() ? cells.pictureGrey(x, y)
                                         : darkestUnder(cells.size(), x, y, [&cells](int cx, int cy) {
                                               return cells.pictureGrey(cx, cy);
                                           });
}

SheetRows::SheetRows(const QString &path, WrittenFiles &written, int rowsPerPage)
    : scratch_(path, written), rowsPerPage_(rowsPerPage)
{
}

void SheetRows::append(const SheetRow &row)
{
    const int page = int(size_ / rowsPerPage_);
    if (size_ % rowsPerPage_ == 0)
        pageOffsets_.push_back(bytes_);
    if (row.firstItem >= 0 && (pagesByItem_.empty() || pagesByItem_.back().second != page))
        pagesByItem_.emplace_back(row.firstItem, page);
    // The page loaded would lack the new row.
    if (loaded_ == page) {
        writeBackFlags();
        loaded_ = -1;
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    write(out, row);
    scratch_.append(bytes);
    bytes_ += bytes.size();
    ++size_;
}

void SheetRows::writeBackFlags()
{
    // Only flags change once a row is in, so the page's bytes keep their length and place.
    if (loaded_ >= 0 && flagsChanged_)
        scratch_.overwrite(pageOffsets_[std::size_t(loaded_)], bytesOf(rows_));
    flagsChanged_ = false;
}

void SheetRows::load(int index)
{
    if (index == loaded_)
        return;
    writeBackFlags();
    loaded_ = -1;
    rows_.clear();
    const std::size_t page = std::size_t(index);
    if (page >= pageOffsets_.size())
        return;
    const qint64 end = page + 1 < pageOffsets_.size() ? pageOffsets_[page + 1] : bytes_;
    const QByteArray bytes = scratch_.readBack(pageOffsets_[page], qsizetype(end - pageOffsets_[page]));
    QDataStream in(bytes);
    rows_.resize(std::size_t(std::min<qint64>(rowsPerPage_, size_ - qint64(index) * rowsPerPage_)));
    for (SheetRow &row : rows_)
        read(in, row);
    loaded_ = index;
}

const std::vector<SheetRow> &SheetRows::page(int index)
{
    load(index);
    return rows_;
}

void SheetRows::mark(qint64 row, int cell, std::uint8_t flags)
{
    load(int(row / rowsPerPage_));
    rows_[std::size_t(row % rowsPerPage_)].flags[std::size_t(cell)] = flags;
    flagsChanged_ = true;
}

void SheetRows::markItem(qint64 item, std::uint8_t flags)
{
    // Rows are appended in run order, so their first items grow.
    const auto after = std::upper_bound(pagesByItem_.cbegin(), pagesByItem_.cend(), item,
                                        [](qint64 wanted, const auto &page) { return wanted < page.first; });
    if (after == pagesByItem_.cbegin())
        return;
    load((after - 1)->second);
    const auto row = std::find_if(rows_.rbegin(), rows_.rend(), [item](const SheetRow &candidate) {
        return candidate.firstItem >= 0 && candidate.firstItem <= item;
    });
    for (int cell = 0; cell < SheetRow::kCells; ++cell)
        if (row->holds(cell) && row->firstItem + row->itemOffsets[std::size_t(cell)] == item) {
            row->flags[std::size_t(cell)] = flags;
            flagsChanged_ = true;
        }
}

} // namespace digitprep
