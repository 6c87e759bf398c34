/*
 * Collects a data set's samples row by row and draws them as pages of labelled, framed cells,
 * saved as PNG files. One row at a time is open for digits; beginning another, marking flags or
 * drawing a page closes it and hands it to rows_, from which pages are later read back. A page is
 * drawn in grey first, labels and cells over a grey ground whose uncovered pixels are the frame
 * lines, and the frames of flagged cells come last. Saving draws, encodes and writes one page
 * after another.
 */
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
#include <utility>

namespace digitprep {

namespace {

// 77 + 10 * 33 + 1 = 408 pixels; the last one is the frame line right of digit 9.
constexpr int kSheetWidth = DataSetSheet::kCellsLeft + DataSetSheet::kDigits * DataSetSheet::kPitch + 1;
constexpr int kLabelMargin = 2;
// The number is drawn at the cells' scale, the name at half of it, below the number.
constexpr int kNumberScale = 2;
constexpr int kNameScale = 1;
constexpr int kNameTop = kLabelMargin + pixelfont::kGlyphHeight * kNumberScale + 4;
constexpr int kLabelText = DataSetSheet::kLabelPixels - 2 * kLabelMargin;
// Stops the build if a change of font, scale or margin would push the name past the bottom of the
// label.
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
    // Writes one byte a pixel straight into the scan line, so the image must still be 8-bit grey.
    for (int y = 0; y < DataSetSheet::kCellPixels; ++y) {
        std::uint8_t *line = image.scanLine(top + y) + left;
        for (int x = 0; x < DataSetSheet::kCellPixels; ++x)
            line[x] = grey(x, y);
    }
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
    // Without a separator lastIndexOf gives -1, so the name starts at 0 and is the whole text.
    const QString name = folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1);
    return fitsLabel(name, kNameScale) && pixelfont::canDraw(name) ? name : QString();
}

// Draws the frames of the flagged cells of rows, a page of the sheet, onto image, made colour if
// it is not yet.
void drawFrames(QImage &image, const std::vector<SheetRow> &rows)
{
    for (std::size_t place = 0; place < rows.size(); ++place) {
        const SheetRow &row = rows[place];
        for (int digit = 0; digit < DataSetSheet::kDigits; ++digit) {
            const int flag = framingFlag(row.flags[std::size_t(digit)]);
            if (flag < 0)
                continue;
            // Converted at the first framed cell of the page; later ones find it in colour
            // already, and a page without any stays 8-bit.
            if (image.format() != QImage::Format_RGB32) {
                image = image.convertToFormat(QImage::Format_RGB32);
                if (image.isNull())
                    throw std::bad_alloc();
            }
            // The cell's own frame lines, shared with its neighbours, take the colour.
            const int left = DataSetSheet::kCellsLeft + digit * DataSetSheet::kPitch;
            const int top = int(place) * DataSetSheet::kPitch;
            const QRgb colour = flagColour(flag);
            // Both ends are included, as the frame runs from the line before the cell to the line
            // after it: for digit 9 from x = 374 to 407, the last column. Where two flagged cells
            // share a line, the one drawn later, right or below, sets its colour.
            for (int x = left; x <= left + DataSetSheet::kPitch; ++x) {
                image.setPixel(x, top, colour);
                image.setPixel(x, top + DataSetSheet::kPitch, colour);
            }
            for (int y = top; y <= top + DataSetSheet::kPitch; ++y) {
                image.setPixel(left, y, colour);
                image.setPixel(left + DataSetSheet::kPitch, y, colour);
            }
        }
    }
}

} // namespace

int DataSetSheet::pageCount(qint64 folders)
{
    // Rounds up: with 496 folders a page, 496 folders make one page and 497 make two.
    return int(std::max<qint64>(1, (folders + kFoldersPerPage - 1) / kFoldersPerPage));
}

DataSetSheet::DataSetSheet(const QString &path, WrittenFiles &written)
    : path_(path), rows_(path, written, kFoldersPerPage)
{
}

SheetRow &DataSetSheet::openRow()
{
    Q_ASSERT(open_);
    return *open_;
}

void DataSetSheet::closeRow()
{
    // open_ is emptied before append runs, so a row whose append throws is not handed over a
    // second time.
    if (open_)
        rows_.append(*std::exchange(open_, std::nullopt));
}

void DataSetSheet::beginFolder(const QString &folder, qint64 number)
{
    closeRow();
    SheetRow &row = open_.emplace();
    row.name = labelName(folder).toLatin1();
    // The new row is already open here and folders() counts it, so the first row gets 1.
    row.number = number > 0 ? number : folders();
}

void DataSetSheet::beginSamples(qint64 firstSample, const QString &folder)
{
    // firstSample must be above 0, or the row would be labelled with its place instead.
    beginFolder(folder, firstSample);
}

void DataSetSheet::addDigit(int digit, const Grid &grid)
{
    DigitSample sample;
    sample.grid = grid;
    openRow().set(digit, sample);
}

void DataSetSheet::addDigit(int digit, const DigitSample &sample, qint64 item)
{
    SheetRow &row = openRow();
    if (item >= 0) {
        // The first item given sets the row's base and the others are kept as 32-bit distances
        // from it: items 100 and 103 are stored as 0 and 3. The items of a row must therefore lie
        // close enough together for that.
        if (row.firstItem < 0)
            row.firstItem = item;
        row.itemOffsets[std::size_t(digit)] = std::int32_t(item - row.firstItem);
    }
    row.set(digit, sample);
}

void DataSetSheet::markFlags(qint64 folder, int digit, std::uint8_t flags)
{
    // The mark goes to the rows held by rows_, so the open row has to be among them first, or its
    // own cells could not be marked.
    closeRow();
    rows_.mark(folder, digit, flags);
}

void DataSetSheet::markItem(qint64 item, std::uint8_t flags)
{
    closeRow();
    rows_.markItem(item, flags);
}

QImage DataSetSheet::page(int index)
{
    closeRow();
    const std::vector<SheetRow> &rows = rows_.page(index);
    // Each row brings its cells and one frame line, and the extra pixel is the line on top: 496
    // rows give 16,369 pixels, no rows a single line.
    QImage image(kSheetWidth, int(rows.size()) * kPitch + 1, QImage::Format_Grayscale8);
    if (image.isNull())
        throw std::bad_alloc();
    image.fill(kFrameGrey);
    for (std::size_t place = 0; place < rows.size(); ++place) {
        const SheetRow &row = rows[place];
        const int top = int(place) * kPitch + 1;
        drawLabel(image, 1, top, row.number, QString::fromLatin1(row.name));
        for (int digit = 0; digit < kDigits; ++digit) {
            if (!row.holds(digit))
                continue;
            const int left = kCellsLeft + digit * kPitch + 1;
            const std::size_t cell = std::size_t(digit);
            // A side other than 0 means the sample has cells of its own shape, stored row after
            // row; 0 means the 16 x 16 grid, where halving x and y makes each grid cell 2 x 2
            // pixels.
            if (row.sides[cell] != 0) {
                const int side = row.sides[cell];
                const std::uint8_t *greys = row.greys[cell].data();
                drawCell(image, left, top, [&](int x, int y) {
                    return darkestUnder(side, x, y, [&](int cx, int cy) { return greys[cy * side + cx]; });
                });
                continue;
            }
            const Grid &grid = row.grids[cell];
            drawCell(image, left, top,
                     [&](int x, int y) { return std::uint8_t(grid.isInk(x / 2, y / 2) ? 0 : 255); });
        }
    }
    // Has to come after the cells and labels: it may turn the image into 32-bit colour, and they
    // are written as single bytes.
    drawFrames(image, rows);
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
    // The ending is matched in any case and put back as it was spelt: three pages of "a.PNG"
    // become "a-001.PNG" to "a-003.PNG".
    const bool hasExtension = path.endsWith(extension, Qt::CaseInsensitive) && path.size() > extension.size();
    const QString stem = hasExtension ? path.chopped(extension.size()) : path;
    const QString end = hasExtension ? path.right(extension.size()) : QString();
    // The page count sets the width for all names, so they sort in page order: three digits up to
    // 999 pages, four from 1000.
    const int width = std::max(3, int(QString::number(pages).size()));
    QStringList paths;
    for (int page = 1; page <= pages; ++page)
        paths.append(stem + QLatin1Char('-') + QStringLiteral("%1").arg(page, width, 10, QLatin1Char('0'))
                     + end);
    return paths;
}

void DataSetSheet::save(WrittenFiles &written)
{
    const QStringList paths = pagePaths(path_, folders());
    for (int index = 0; index < paths.size(); ++index) {
        const QString &pagePath = paths[index];
        QByteArray bytes;
        // Covers drawing as well as encoding, so running out of memory in either is reported as an
        // Error naming the page's path. The file is replaced after the block, once the page is
        // complete in bytes, so a failure up to there leaves any earlier file untouched.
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
