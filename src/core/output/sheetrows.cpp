/*
 * Keeps the rows of a sheet in pages, moving each full page to a scratch file and bringing one
 * back at a time. append() gathers rows in last_ until storeLast() writes them as plain flags
 * followed by compressed rows; page(), mark() and markItem() all reach rows through rowsOf(),
 * which serves last_, the loaded page or a fresh read. Flags stay uncompressed because they may
 * change after storing, and at a fixed length they can be overwritten in place. Changes to a
 * loaded page stay in memory until another stored page is needed.
 */
#include "output/sheetrows.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>

namespace digitprep {

namespace {

// A row's bytes but for its flags: its label and items, then each processed cell's picture.
void write(QDataStream &out, const SheetRow &row)
{
    out << row.number << row.name << row.processed << row.firstItem;
    for (const std::int32_t offset : row.itemOffsets)
        out << offset;
    for (int cell = 0; cell < SheetRow::kCells; ++cell) {
        if (!row.holds(cell))
            continue;
        const std::size_t index = std::size_t(cell);
        out << row.sides[index];
        // Side 0 marks a cell kept as a grid, written as its rows of 16 bits; any other side is
        // followed by side * side raw greys, with no length of their own.
        if (row.sides[index] == 0) {
            for (const quint16 bits : row.grids[index].rows)
                out << bits;
        } else {
            out.writeRawData(reinterpret_cast<const char *>(row.greys[index].data()),
                             int(row.greys[index].size()));
        }
    }
}

// Mirrors write() field by field, so a change to one needs the same in the other. processed has to
// be read before the cells, as holds() decides which of them have data in the stream.
void read(QDataStream &in, SheetRow &row)
{
    in >> row.number >> row.name >> row.processed >> row.firstItem;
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

// The flags of rows, kCells bytes a row, as a stored page begins.
QByteArray flagsOf(const std::vector<SheetRow> &rows)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(rows.size()) * SheetRow::kCells);
    for (const SheetRow &row : rows)
        bytes.append(reinterpret_cast<const char *>(row.flags.data()), SheetRow::kCells);
    return bytes;
}

} // namespace

// Fills the picture only; the row's flags and item numbers are left to the caller. Empty cells
// mean the default shape, and old greys are cleared so that side 0 and the greys agree.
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
    // With 48 cells a side, pixel 1 takes the darkest of cells 1 and 2 in each direction: from 48
    // / 32 = 1 up to but not including (96 + 31) / 32 = 3.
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
    // The number of stored pages is also the index the page being filled will have, so the entry
    // made here stays right once it is stored.
    const int page = int(pages_.size());
    if (row.firstItem >= 0 && (pagesByItem_.empty() || pagesByItem_.back().second != page))
        pagesByItem_.emplace_back(row.firstItem, page);
    last_.push_back(row);
    if (int(last_.size()) == rowsPerPage_)
        storeLast();
}

void SheetRows::storeLast()
{
    QByteArray rows;
    QDataStream out(&rows, QIODevice::WriteOnly);
    for (const SheetRow &row : last_)
        write(out, row);
    // Flags take exactly rowsPerPage_ * kCells bytes, which is where rowsOf() splits the page
    // again; this holds because only full pages are stored.
    const QByteArray bytes = flagsOf(last_) + qCompress(rows);
    scratch_.append(bytes);
    pages_.push_back({stored_, bytes.size()});
    stored_ += bytes.size();
    last_.clear();
}

void SheetRows::writeBackFlags()
{
    if (loaded_ >= 0 && flagsChanged_)
        scratch_.overwrite(pages_[std::size_t(loaded_)].offset, flagsOf(rows_));
    flagsChanged_ = false;
}

std::vector<SheetRow> &SheetRows::rowsOf(int index)
{
    if (index == int(pages_.size()))
        return last_;
    if (index == loaded_)
        return rows_;
    // Must come before rows_ is refilled, or flags marked on the page loaded until now would be
    // lost.
    writeBackFlags();
    // No page counts as loaded while rows_ is being replaced, so a failed read cannot pass off its
    // contents as a page later.
    loaded_ = -1;
    const StoredPage &page = pages_[std::size_t(index)];
    const QByteArray bytes = scratch_.readBack(page.offset, qsizetype(page.bytes));
    QDataStream flags(bytes);
    QDataStream in(qUncompress(bytes.mid(qsizetype(rowsPerPage_) * SheetRow::kCells)));
    // Starts from blank rows, since read() fills only the cells that hold a digit and would leave
    // others from the previous page.
    rows_.assign(std::size_t(rowsPerPage_), SheetRow());
    for (SheetRow &row : rows_) {
        flags.readRawData(reinterpret_cast<char *>(row.flags.data()), SheetRow::kCells);
        read(in, row);
    }
    loaded_ = index;
    return rows_;
}

// The reference is to last_ or rows_ itself, so a later append, or a call that loads another page,
// changes what it shows.
const std::vector<SheetRow> &SheetRows::page(int index)
{
    return rowsOf(index);
}

void SheetRows::mark(qint64 row, int cell, std::uint8_t flags)
{
    // With 10 rows a page, row 37 is row 7 of page 3.
    const int index = int(row / rowsPerPage_);
    rowsOf(index)[std::size_t(row % rowsPerPage_)].flags[std::size_t(cell)] = flags;
    // Only a page read back needs writing again; flags set in last_ go out with storeLast().
    flagsChanged_ = flagsChanged_ || index == loaded_;
}

void SheetRows::markItem(qint64 item, std::uint8_t flags)
{
    // Rows are appended in run order, so their first items grow.
    const auto after = std::upper_bound(pagesByItem_.cbegin(), pagesByItem_.cend(), item,
                                        [](qint64 wanted, const auto &page) { return wanted < page.first; });
    if (after == pagesByItem_.cbegin())
        return;
    // The last page that starts at or before item: with first items 0, 40 and 95, item 60 is
    // sought on page 1.
    const int index = (after - 1)->second;
    std::vector<SheetRow> &rows = rowsOf(index);
    // Searched from the back for the last row that starts at or before item. One is always found,
    // because the page's entry in pagesByItem_ is the first item of one of its rows.
    const auto row = std::find_if(rows.rbegin(), rows.rend(), [item](const SheetRow &candidate) {
        return candidate.firstItem >= 0 && candidate.firstItem <= item;
    });
    // holds() is needed because an empty cell's offset is 0 by default and would match the row's
    // first item. An item that no cell shows matches nothing.
    for (int cell = 0; cell < SheetRow::kCells; ++cell)
        if (row->holds(cell) && row->firstItem + row->itemOffsets[std::size_t(cell)] == item) {
            row->flags[std::size_t(cell)] = flags;
            flagsChanged_ = flagsChanged_ || index == loaded_;
        }
}

} // namespace digitprep
