#include "output/datasetsheet.h"

#include "output/pngresolution.h"

#include "base/error.h"
#include "output/filereplace.h"
#include "output/flagcolours.h"
#include "output/pixelfont.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <new>

namespace digitprep {

namespace {

constexpr int kSheetWidth = DataSetSheet::kCellsLeft + DataSetSheet::kDigits * DataSetSheet::kPitch + 1;
constexpr int kLabelMargin = 2;
// The number is drawn at the cells' scale, the name at half of it, below the number.
constexpr int kNumberScale = 2;
constexpr int kNameScale = 1;
constexpr int kNameTop = kLabelMargin + pixelfont::kGlyphHeight * kNumberScale + 4;
constexpr int kLabelText = DataSetSheet::kLabelPixels - 2 * kLabelMargin;
static_assert(kNameTop + pixelfont::kGlyphHeight * kNameScale <= DataSetSheet::kCellPixels - kLabelMargin);

// Whether text fits across the label at scale.
bool fitsLabel(const QString &text, int scale)
{
    return pixelfont::textWidth(int(text.size()), scale) <= kLabelText;
}

// Draws into the 32 x 32 cell whose top-left pixel is at (left, top) the grey grey(x, y) of each
// of its pixels.
template<typename Grey>
void drawCell(QImage &image, int left, int top, Grey grey)
{
    for (int y = 0; y < DataSetSheet::kCellPixels; ++y) {
        std::uint8_t *line = image.scanLine(top + y) + left;
        for (int x = 0; x < DataSetSheet::kCellPixels; ++x)
            line[x] = grey(x, y);
    }
}

// The cells [first, last) of a side of `cells` cells that sheet pixel p of kCellPixels falls on.
std::pair<int, int> cellsUnder(int p, int cells)
{
    constexpr int pixels = DataSetSheet::kCellPixels;
    return {p * cells / pixels, std::max(p * cells / pixels + 1, ((p + 1) * cells + pixels - 1) / pixels)};
}

// The label box whose top-left pixel is at (left, top): white, the number on top, the name
// below. A number too long for the cells' scale (a run of a million folders) is drawn at the
// name's.
void drawLabel(QImage &image, int left, int top, qint64 number, const QString &name)
{
    for (int y = 0; y < DataSetSheet::kCellPixels; ++y)
        std::fill_n(image.scanLine(top + y) + left, DataSetSheet::kLabelPixels, std::uint8_t(255));
    const QString digits = QString::number(number);
    const int scale = fitsLabel(digits, kNumberScale) ? kNumberScale : kNameScale;
    pixelfont::drawText(image, left + kLabelMargin, top + kLabelMargin, digits, scale);
    if (!name.isEmpty())
        pixelfont::drawText(image, left + kLabelMargin, top + kNameTop, name, kNameScale);
}

// The name a folder's label shows: the last part of its path, trailing separators aside, when
// it fits and the font has its characters; else none.
QString labelName(QString folder)
{
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QString name = folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1);
    return fitsLabel(name, kNameScale) && pixelfont::canDraw(name) ? name : QString();
}

} // namespace

int DataSetSheet::pageCount(qint64 folders)
{
    return int(std::max<qint64>(1, (folders + kFoldersPerPage - 1) / kFoldersPerPage));
}

void DataSetSheet::beginFolder(const QString &folder, qint64 number)
{
    Row &row = rows_.emplace_back();
    row.name = labelName(folder);
    row.number = number > 0 ? number : qint64(rows_.size());
}

void DataSetSheet::beginSamples(qint64 firstSample, const QString &folder)
{
    beginFolder(folder, firstSample);
}

void DataSetSheet::addDigit(int digit, const Grid &grid)
{
    Row &row = rows_.back();
    row.grids[std::size_t(digit)] = grid;
    row.processed = std::uint16_t(row.processed | (1u << digit));
}

void DataSetSheet::addDigit(int digit, const DigitSample &sample, qint64 item)
{
    if (item >= 0) {
        Row &row = rows_.back();
        if (row.firstItem < 0) {
            row.firstItem = item;
            rowsByItem_.push_back(rows_.size() - 1);
        }
        row.itemOffsets[std::size_t(digit)] = std::int32_t(item - row.firstItem);
    }
    if (sample.cells.isEmpty()) {
        addDigit(digit, sample.grid);
        return;
    }
    constexpr std::size_t kPixels = std::size_t(kCellPixels) * kCellPixels;
    Row &row = rows_.back();
    row.drawn.resize(kDigits * kPixels, 255);
    std::uint8_t *pixel = row.drawn.data() + std::size_t(digit) * kPixels;
    const CellGrid &cells = sample.cells;
    for (int y = 0; y < kCellPixels; ++y) {
        const auto [firstRow, lastRow] = cellsUnder(y, cells.size());
        for (int x = 0; x < kCellPixels; ++x, ++pixel) {
            const auto [firstColumn, lastColumn] = cellsUnder(x, cells.size());
            *pixel = 255;
            for (int cy = firstRow; cy < lastRow; ++cy)
                for (int cx = firstColumn; cx < lastColumn; ++cx)
                    *pixel = std::min(*pixel, cells.pictureGrey(cx, cy));
        }
    }
    row.processed = std::uint16_t(row.processed | (1u << digit));
}

void DataSetSheet::markFlags(qint64 folder, int digit, std::uint8_t flags)
{
    rows_[std::size_t(folder)].flags[std::size_t(digit)] = flags;
}

void DataSetSheet::markItem(qint64 item, std::uint8_t flags)
{
    // Rows are begun in run order, so their first items grow.
    const auto after =
        std::upper_bound(rowsByItem_.cbegin(), rowsByItem_.cend(), item,
                         [this](qint64 wanted, std::size_t row) { return wanted < rows_[row].firstItem; });
    if (after == rowsByItem_.cbegin())
        return;
    Row &row = rows_[*(after - 1)];
    for (int cell = 0; cell < kDigits; ++cell)
        if ((row.processed & (1u << cell)) && row.firstItem + row.itemOffsets[std::size_t(cell)] == item)
            row.flags[std::size_t(cell)] = flags;
}

void DataSetSheet::drawFrames(QImage &image, qint64 first, int count) const
{
    for (int place = 0; place < count; ++place) {
        const Row &row = rows_[std::size_t(first + place)];
        for (int digit = 0; digit < kDigits; ++digit) {
            const int flag = framingFlag(row.flags[std::size_t(digit)]);
            if (flag < 0)
                continue;
            if (image.format() != QImage::Format_RGB32) {
                image = image.convertToFormat(QImage::Format_RGB32);
                if (image.isNull())
                    throw std::bad_alloc();
            }
            // The cell's own frame lines, shared with its neighbours, take the colour.
            const int left = kCellsLeft + digit * kPitch;
            const int top = place * kPitch;
            const QRgb colour = flagColour(flag);
            for (int x = left; x <= left + kPitch; ++x) {
                image.setPixel(x, top, colour);
                image.setPixel(x, top + kPitch, colour);
            }
            for (int y = top; y <= top + kPitch; ++y) {
                image.setPixel(left, y, colour);
                image.setPixel(left + kPitch, y, colour);
            }
        }
    }
}

QImage DataSetSheet::page(int index) const
{
    const qint64 first = qint64(index) * kFoldersPerPage;
    const int count = int(std::min<qint64>(kFoldersPerPage, std::max<qint64>(0, folders() - first)));
    QImage image(kSheetWidth, count * kPitch + 1, QImage::Format_Grayscale8);
    if (image.isNull())
        throw std::bad_alloc();
    image.fill(kFrameGrey);
    for (int place = 0; place < count; ++place) {
        const Row &row = rows_[std::size_t(first + place)];
        const int top = place * kPitch + 1;
        drawLabel(image, 1, top, row.number, row.name);
        for (int digit = 0; digit < kDigits; ++digit) {
            if (!(row.processed & (1u << digit)))
                continue;
            const int left = kCellsLeft + digit * kPitch + 1;
            if (!row.drawn.empty()) {
                const std::uint8_t *drawn = row.drawn.data() + std::size_t(digit) * kCellPixels * kCellPixels;
                drawCell(image, left, top, [&](int x, int y) { return drawn[y * kCellPixels + x]; });
                continue;
            }
            const Grid &grid = row.grids[std::size_t(digit)];
            drawCell(image, left, top,
                     [&](int x, int y) { return std::uint8_t(grid.isInk(x / 2, y / 2) ? 0 : 255); });
        }
    }
    drawFrames(image, first, count);
    return image;
}

QImage DataSetSheet::label(qint64 number, const QString &folder)
{
    QImage image(kLabelPixels, kCellPixels, QImage::Format_Grayscale8);
    if (image.isNull())
        throw std::bad_alloc();
    drawLabel(image, 0, 0, number, labelName(folder));
    return image;
}

QStringList DataSetSheet::pagePaths(const QString &path, qint64 folders)
{
    const int pages = pageCount(folders);
    if (pages == 1)
        return {path};
    const QString extension = QStringLiteral(".png");
    const bool hasExtension = path.endsWith(extension, Qt::CaseInsensitive) && path.size() > extension.size();
    const QString stem = hasExtension ? path.chopped(extension.size()) : path;
    const QString end = hasExtension ? path.right(extension.size()) : QString();
    const int width = std::max(3, int(QString::number(pages).size()));
    QStringList paths;
    for (int page = 1; page <= pages; ++page)
        paths.append(stem + QLatin1Char('-') + QStringLiteral("%1").arg(page, width, 10, QLatin1Char('0'))
                     + end);
    return paths;
}

void DataSetSheet::save(const QString &path, WrittenFiles &written) const
{
    const QStringList paths = pagePaths(path, folders());
    for (int index = 0; index < paths.size(); ++index) {
        const QString &pagePath = paths[index];
        QByteArray bytes;
        try {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "png");
            if (!writer.write(withFixedResolution(page(index))))
                throw writeError(pagePath, writer.errorString());
        } catch (const std::bad_alloc &) {
            throw writeError(pagePath, QStringLiteral("not enough memory for a page of the sheet"));
        }
        replaceFile(pagePath, bytes, written);
    }
}

} // namespace digitprep
