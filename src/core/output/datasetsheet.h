#pragma once

#include "output/sheetrows.h"
#include "sample/digitsample.h"
#include "sample/sample.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace digitprep {

class WrittenFiles;

// The picture of a whole data set, so that a bad sample among thousands shows at a glance: a row
// per folder, a column per digit 0 to 9, each processed digit's 16 x 16 grid drawn at twice its
// size (ink black, the rest white), every cell framed by 1-pixel grey lines. The cell of a digit
// that was not processed stays grey, like the frame, so a missing bitmap is a grey hole while a
// blank digit is a white square.
//
// Each row starts with a white label: the folder's number in the run (from 1, as the lines of a
// folder list count) and, below it, the folder's name when that is short enough and has only
// letters, digits, '-', '_' and '.'. So a cell leads to its folder without counting rows.
//
// A class folder's samples, any number of one digit, take rows of their own (beginSamples): ten
// samples a row in run order, the cells filled from the left, a new row at each class folder.
// Such a row's label is the number of its first sample (the manifest's sample column; without a
// held-out share, also its data line), and the cell c places right of it is sample number + c;
// below the number, the class folder's name.
//
// Pictures more than 16,384 pixels high are refused by common viewers and tools, so the rows are
// cut into pages of kFoldersPerPage folders, each a picture of its own.
//
// With flags marked (markFlags), a flagged cell is framed in its flag's colour (flagColour,
// framingFlag) and the pages that hold one are in colour; a sheet without flags stays grey.
//
// Memory: the rows are kept in a scratch file beside the sheet (SheetRows), a page compressed as
// it fills; the last page's rows and one page read back are in memory, at most about 5 MB each
// for grids of more than 32 cells a side, and one page is drawn at a time, at most 408 x 16,369
// pixels of a byte each (four with colour).
class DataSetSheet
{
public:
    static constexpr int kCellPixels = SheetRow::kMaxSide;
    static constexpr int kDigits = SheetRow::kCells;
    static constexpr std::uint8_t kFrameGrey = 128;
    static constexpr int kLabelPixels = 76;
    // The x of the frame line left of digit 0's cell.
    static constexpr int kCellsLeft = kLabelPixels + 1;
    static constexpr int kPitch = kCellPixels + 1; // a cell and the frame line after it
    static constexpr int kMaxPageHeight = 16384;
    static constexpr int kFoldersPerPage = (kMaxPageHeight - 1) / kPitch;

    // A sheet to be saved at path, its rows kept beside it until then. Throws Error "cannot write
    // PATH: REASON" when their scratch file cannot be made.
    DataSetSheet(const QString &path, WrittenFiles &written);

    // Starts the row of the next folder, all its cells empty; folder is its path as the run has
    // it, whose last part is the row's name. The row's number is number, or its place among the
    // rows (from 1) when number is 0.
    void beginFolder(const QString &folder, qint64 number = 0);

    // Starts a row of a class folder's samples, labelled firstSample, the number of the sample
    // its first cell will show; folder is the class folder, whose last part is the row's name.
    void beginSamples(qint64 firstSample, const QString &folder);

    // Fills digit's cell (0 to 9) of the row begun last with grid. Needs a row begun since the
    // sheet was last read or marked: a row is final once another is begun or the sheet is read.
    void addDigit(int digit, const Grid &grid);
    // The same for a sample: its cells when it was made in another shape, drawn in their greys
    // into the same 32 x 32 pixels (a pixel shows the darkest cell it falls on), else its grid.
    // item, when given, is the run's number for the sample's item, by which markItem finds the
    // cell.
    void addDigit(int digit, const DigitSample &sample, qint64 item = -1);

    // Frames digit's cell of the row of folder (from 0, in the order begun) for flags
    // (qualityflag bits); no flag, no frame.
    void markFlags(qint64 folder, int digit, std::uint8_t flags);
    // The same for the cell that shows item (as given to addDigit); none, nothing framed.
    void markItem(qint64 item, std::uint8_t flags);

    qint64 folders() const { return rows_.size() + (open_ ? 1 : 0); }
    // At least one: a sheet without folders is one page, the frame line alone.
    int pages() const { return pageCount(folders()); }

    // Page index (0 <= index < pages()), 8-bit grey, or 32-bit colour when a cell of it is
    // framed: the folders from index * kFoldersPerPage on.
    // Throws std::bad_alloc when it cannot be allocated, Error "cannot write PATH: REASON" when
    // its rows cannot be read back.
    QImage page(int index);

    // The label of the folder at number (from 1) in the run, kLabelPixels x kCellPixels, as its
    // row shows it. Throws std::bad_alloc when it cannot be allocated.
    static QImage label(qint64 number, const QString &folder);

    // The files save(path) writes for a sheet of folders folders: path itself for one page, else
    // path with "-001", "-002", ... put before its ".png" (or at its end, without one), the
    // number as wide as the last one needs and never narrower than three digits.
    static QStringList pagePaths(const QString &path, qint64 folders);

    // Writes each page as a PNG file through replaceFile, whole or not at all, in turn, at the
    // path given and pagePaths. Throws Error "cannot write PATH: REASON" for the page that failed;
    // the pages before it stay.
    void save(WrittenFiles &written);

private:
    static int pageCount(qint64 folders);
    // The row begun last, which may still take digits.
    SheetRow &openRow();
    // Puts the row begun last with the others, final.
    void closeRow();

    const QString path_;
    SheetRows rows_;
    std::optional<SheetRow> open_;
};

} // namespace digitprep
