#pragma once

#include "sample/digitsample.h"
#include "sample/sample.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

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
// Pictures more than 16,384 pixels high are refused by common viewers and tools, so the rows are
// cut into pages of kFoldersPerPage folders, each a picture of its own.
//
// With flags marked (markFlags), a flagged cell is framed in its flag's colour (flagColour,
// framingFlag) and the pages that hold one are in colour; a sheet without flags stays grey.
//
// Memory: each folder's row is kept as its ten grids and its name (at most about 400 bytes)
// until the pages are drawn, 40 MB for 100,000 folders; one page at a time is drawn, at most
// 408 x 16,369 pixels of a byte each.
class DataSetSheet
{
public:
    static constexpr int kCellPixels = 2 * kGridSize;
    static constexpr int kDigits = 10;
    static constexpr std::uint8_t kFrameGrey = 128;
    static constexpr int kLabelPixels = 76;
    // The x of the frame line left of digit 0's cell.
    static constexpr int kCellsLeft = kLabelPixels + 1;
    static constexpr int kPitch = kCellPixels + 1; // a cell and the frame line after it
    static constexpr int kMaxPageHeight = 16384;
    static constexpr int kFoldersPerPage = (kMaxPageHeight - 1) / kPitch;

    // Starts the row of the next folder, all its cells empty; folder is its path as the run has
    // it, whose last part is the row's name.
    void beginFolder(const QString &folder);

    // Fills digit's cell (0 to 9) of the row begun last with grid. Needs a row begun.
    void addDigit(int digit, const Grid &grid);
    // The same for a sample: its cells when it was made in another shape, drawn in their greys
    // into the same 32 x 32 pixels (a pixel shows the darkest cell it falls on), else its grid.
    // Such a digit is kept as its 32 x 32 pixels, 1 KB, until the pages are drawn.
    void addDigit(int digit, const DigitSample &sample);

    // Frames digit's cell of the row of folder (from 0, in the order begun) for flags
    // (qualityflag bits); no flag, no frame.
    void markFlags(qint64 folder, int digit, std::uint8_t flags);

    qint64 folders() const { return qint64(rows_.size()); }
    // At least one: a sheet without folders is one page, the frame line alone.
    int pages() const { return pageCount(folders()); }

    // Page index (0 <= index < pages()), 8-bit grey, or 32-bit colour when a cell of it is
    // framed: the folders from index * kFoldersPerPage on.
    // Throws std::bad_alloc when it cannot be allocated.
    QImage page(int index) const;

    // The label of the folder at number (from 1) in the run, kLabelPixels x kCellPixels, as its
    // row shows it. Throws std::bad_alloc when it cannot be allocated.
    static QImage label(qint64 number, const QString &folder);

    // The files save(path) writes for a sheet of folders folders: path itself for one page, else
    // path with "-001", "-002", ... put before its ".png" (or at its end, without one), the
    // number as wide as the last one needs and never narrower than three digits.
    static QStringList pagePaths(const QString &path, qint64 folders);

    // Writes each page as a PNG file through replaceFile, whole or not at all, in turn. Throws
    // Error "cannot write PATH: REASON" for the page that failed; the pages before it stay.
    void save(const QString &path, WrittenFiles &written) const;

private:
    struct Row
    {
        std::array<Grid, kDigits> grids{};
        // For samples of another shape: kDigits pictures of kCellPixels x kCellPixels greys, in
        // place of the grids; empty until the first such digit.
        std::vector<std::uint8_t> drawn;
        std::uint16_t processed = 0; // bit d set once digit d's grid is in
        std::array<std::uint8_t, kDigits> flags{};
        QString name; // empty when it does not fit
    };

    static int pageCount(qint64 folders);
    // Draws the frames of the flagged cells of the page of count folders from first onto image,
    // made colour if it is not yet.
    void drawFrames(QImage &image, qint64 first, int count) const;

    std::vector<Row> rows_;
};

} // namespace digitprep
