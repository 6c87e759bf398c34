#include "output/datasetsheet.h"

#include "base/error.h"
#include "decode/bitmapdecoder.h"
#include "output/filereplace.h"

#include <QBuffer>
#include <QImageWriter>

#include <cstring>
#include <new>

namespace digitprep {

namespace {

constexpr int kPitch = DataSetSheet::kCellPixels + 1; // a cell and the frame line after it
constexpr int kSheetWidth = DataSetSheet::kDigits * kPitch + 1;
// QImage pads each row to whole 32-bit words.
constexpr std::int64_t kRowBytes = (kSheetWidth + 3) / 4 * 4;

int sheetHeight(int folders)
{
    return folders * kPitch + 1;
}

// Draws grid at twice its size into the 32 x 32 cell whose top-left pixel is at (left, top).
void drawCell(QImage &image, int left, int top, const Grid &grid)
{
    for (int y = 0; y < DataSetSheet::kCellPixels; ++y) {
        std::uint8_t *line = image.scanLine(top + y) + left;
        for (int x = 0; x < DataSetSheet::kCellPixels; ++x)
            line[x] = grid.isInk(x / 2, y / 2) ? 0 : 255;
    }
}

} // namespace

int DataSetSheet::maximumFolders()
{
    return int((kMaxDecodedBytes / kRowBytes - 1) / kPitch);
}

void DataSetSheet::beginFolder()
{
    rows_.emplace_back();
}

void DataSetSheet::addDigit(int digit, const Grid &grid)
{
    Row &row = rows_.back();
    row.grids[std::size_t(digit)] = grid;
    row.processed = std::uint16_t(row.processed | (1u << digit));
}

QImage DataSetSheet::image() const
{
    QImage image(kSheetWidth, sheetHeight(folders()), QImage::Format_Grayscale8);
    if (image.isNull())
        throw std::bad_alloc();
    image.fill(kFrameGrey);
    for (int folder = 0; folder < folders(); ++folder) {
        const Row &row = rows_[std::size_t(folder)];
        for (int digit = 0; digit < kDigits; ++digit)
            if (row.processed & (1u << digit))
                drawCell(image, digit * kPitch + 1, folder * kPitch + 1,
                         row.grids[std::size_t(digit)]);
    }
    return image;
}

void DataSetSheet::save(const QString &path, WrittenFiles &written) const
{
    if (folders() > maximumFolders())
        throw writeError(path, QStringLiteral("a sheet of %1 folders exceeds the 1 GiB limit "
                                              "(at most %2 folders)")
                                   .arg(folders())
                                   .arg(maximumFolders()));
    QByteArray bytes;
    try {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(image()))
            throw writeError(path, writer.errorString());
    } catch (const std::bad_alloc &) {
        throw writeError(path, QStringLiteral("not enough memory for a sheet of %1 folders")
                                   .arg(folders()));
    }
    replaceFile(path, bytes, written);
}

} // namespace digitprep
