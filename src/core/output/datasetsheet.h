#pragma once

#include "sample/sample.h"

#include <QImage>
#include <QString>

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
// Memory: each folder's row is kept as its ten grids (324 bytes) until the picture is drawn; the
// picture itself takes one byte a pixel, 331 x (33 F + 1) for F folders, about 10.9 kB a folder.
class DataSetSheet
{
public:
    static constexpr int kCellPixels = 2 * kGridSize;
    static constexpr int kDigits = 10;
    static constexpr std::uint8_t kFrameGrey = 128;

    // The most folders a sheet holds: its picture stays within kMaxDecodedBytes, as every image
    // the program reads does (98,004 folders).
    static int maximumFolders();

    // Starts the row of the next folder, all its cells empty.
    void beginFolder();

    // Fills digit's cell (0 to 9) of the row begun last with grid. Needs a row begun.
    void addDigit(int digit, const Grid &grid);

    int folders() const { return int(rows_.size()); }

    // The picture, 8-bit grey. A sheet without folders is the frame line alone (331 x 1).
    // Throws std::bad_alloc when it cannot be allocated.
    QImage image() const;

    // Writes image() as a PNG file at path through replaceFile, whole or not at all. Throws Error
    // "cannot write PATH: REASON", among others when the sheet holds more than maximumFolders().
    void save(const QString &path, WrittenFiles &written) const;

private:
    struct Row
    {
        std::array<Grid, kDigits> grids{};
        std::uint16_t processed = 0; // bit d set once digit d's grid is in
    };
    std::vector<Row> rows_;
};

} // namespace digitprep
