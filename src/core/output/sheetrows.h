#pragma once

#include "output/streamedfile.h"
#include "sample/digitsample.h"
#include "sample/sample.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace digitprep {

class WrittenFiles;

// One row of the data-set sheet as it is drawn: its label and its ten cells.
struct SheetRow
{
    static constexpr int kCells = 10;
    // The side of the square of greys a cell of another shape is kept in: the 32 x 32 pixels it
    // is drawn at, or fewer when its grid has fewer cells, which then are kept as they are.
    static constexpr int kMaxSide = 2 * kGridSize;

    qint64 number = 0;
    QByteArray name;             // the label's name, empty when it does not fit
    std::uint16_t processed = 0; // bit c set once cell c holds a digit
    std::array<std::uint8_t, kCells> flags{};
    // The items the cells show, from the first one's; -1 for a row without one.
    qint64 firstItem = -1;
    std::array<std::int32_t, kCells> itemOffsets{};
    std::array<Grid, kCells> grids{};
    // For a digit of another shape: side x side picture greys in place of its grid (side 0 for
    // the grid). A pixel of the cell shows the darkest grey it falls on (darkestUnder).
    std::array<std::uint8_t, kCells> sides{};
    std::array<std::vector<std::uint8_t>, kCells> greys;

    bool holds(int cell) const { return processed & (1u << cell); }
    // Puts sample into cell: its grid, or its cells in another shape as a square of greys.
    void set(int cell, const DigitSample &sample);
};

// The darkest of grey(cx, cy) over the cells of a side x side square that pixel (x, y) of a
// kMaxSide x kMaxSide picture falls on.
template<typename Grey>
std::uint8_t darkestUnder(int side, int x, int y, Grey grey)
{
    constexpr int pixels = SheetRow::kMaxSide;
    const auto under = [side](int p) {
        return std::pair<int, int>(p * side / pixels,
                                   std::max(p * side / pixels + 1, ((p + 1) * side + pixels - 1) / pixels));
    };
    const auto [firstRow, lastRow] = under(y);
    const auto [firstColumn, lastColumn] = under(x);
    std::uint8_t darkest = 255;
    for (int cy = firstRow; cy < lastRow; ++cy)
        for (int cx = firstColumn; cx < lastColumn; ++cx)
            darkest = std::min<std::uint8_t>(darkest, grey(cx, cy));
    return darkest;
}

// The rows of a sheet, kept compactly in a scratch file so that their memory does not grow with
// the run: the rows of the last page in memory, each full page before it in the file as its
// cells' flags (kCells bytes a row) and its rows compressed, seldom more than the page's PNG; in
// memory besides, one page read back at a time. The scratch file lies beside the sheet, made as a
// StreamedFile makes its temporary file, and is removed when the object goes or a stop signal
// ends the process; it is never put in place. A row is final once appended, but for its flags,
// which may be marked at any time.
class SheetRows
{
public:
    // Rows are kept and read rowsPerPage at a time. Throws Error "cannot write PATH: REASON" when
    // the scratch file cannot be made beside path.
    SheetRows(const QString &path, WrittenFiles &written, int rowsPerPage);

    qint64 size() const { return qint64(pages_.size()) * rowsPerPage_ + qint64(last_.size()); }

    void append(const SheetRow &row);

    // The rowsPerPage rows of page index (fewer on the last), with their flags as marked so far.
    // Throws Error "cannot write PATH: REASON" once a write to the scratch file or its reading
    // failed.
    const std::vector<SheetRow> &page(int index);

    // Sets the flags of cell of row (from 0).
    void mark(qint64 row, int cell, std::uint8_t flags);
    // The same for the cell that shows item; none, nothing set.
    void markItem(qint64 item, std::uint8_t flags);

private:
    struct StoredPage
    {
        qint64 offset; // of its flags, which its compressed rows follow
        qint64 bytes;
    };

    // Writes the full last page to the scratch file.
    void storeLast();
    // The rows of page index, in memory: the last page's, or those read back, the flags of the
    // page read before written back first.
    std::vector<SheetRow> &rowsOf(int index);
    void writeBackFlags();

    StreamedFile scratch_;
    const int rowsPerPage_;
    qint64 stored_ = 0; // bytes in the scratch file
    std::vector<StoredPage> pages_;
    // The first item of each page that shows items, with the page, in the order of the rows.
    std::vector<std::pair<qint64, int>> pagesByItem_;
    std::vector<SheetRow> last_;
    int loaded_ = -1; // the stored page read back into rows_
    bool flagsChanged_ = false;
    std::vector<SheetRow> rows_;
};

} // namespace digitprep
