/*
 * Builds the data-set report as one HTML string and writes it out in a single replacement.
 * DataSetReport::html() joins the tally's counts, the audit's health figures and a section per
 * flag; flagSection() walks the audit's records and calls sampleCard() for those it shows, which
 * decodes the input picture again through thumbnailPng() and draws the grid from the record.
 * Pictures become base64 data inside the page, while file names, statuses and error messages pass
 * through escaped(). A picture that cannot be read costs only its own thumbnail, but lack of
 * memory abandons the page, and save() reports it as a write error.
 */
#include "output/report.h"

#include "output/pngresolution.h"

#include "base/error.h"
#include "decode/bitmapdecoder.h"
#include "output/filereplace.h"
#include "output/flagcolours.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <numeric>
#include <new>

namespace digitprep {

namespace {

// Nothing may load from outside the page or run: the pictures are data, the style its own.
const char kPolicy[] = "default-src 'none'; img-src data:; style-src 'unsafe-inline'";

// Cards and swatches get a border width here but no colour: that comes from the inline style
// attribute written with each, out of flagColour(). The 64-pixel image box enlarges the 16 x 16
// grid fourfold, and pixelated keeps its cells sharp.
const char kStyle[] =
    "body{font-family:sans-serif;margin:1.5em;color:#222;max-width:80em}"
    "table{border-collapse:collapse;margin:.5em 0}"
    "td,th{border:1px solid #bbb;padding:.2em .5em;text-align:right}"
    "th{background:#eee}"
    "td.name{text-align:left}"
    ".cards{display:flex;flex-wrap:wrap;gap:.5em}"
    ".card{border:3px solid;padding:.3em;width:15em;font-size:.85em;margin:0}"
    ".card img{width:64px;height:64px;object-fit:contain;margin-right:.3em;"
    "image-rendering:pixelated;background:#fff;border:1px solid #ccc}"
    ".card figcaption{overflow-wrap:anywhere}"
    ".swatch{display:inline-block;width:1em;height:1em;border:3px solid;vertical-align:middle}";

// What each flag means, in qualityflag order.
const char *const kFlagMeanings[qualityflag::kCount] = {
    "no ink in the grid: an empty page, or ink only in the last row or column, which "
    "the crop leaves out",
    "every cell of the grid ink: a dark page, or a transparent background read as "
    "black",
    "ink on all four edges of the picture: paper that is not white, or a frame (see "
    "--ink-threshold auto)",
    "a crop under 16 pixels across: a speck or a stray mark, enlarged",
    "the same picture, pixel for pixel, as an earlier sample, which is named; a copy "
    "across the training and test sides is a leak",
    "its nearest grids from other groups vote for another digit and hardly for its "
    "own label: mislabelled, or an odd drawing",
    "two samples of one group, each voted for the other's digit: saved under each "
    "other's names",
};

// Escapes <, >, & and the double quote, so the result can stand as element text or inside a
// double-quoted attribute, in the UTF-8 the page declares.
QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

// Gives #rrggbb: name() leaves the alpha out, and the text is plain ASCII, so Latin-1 loses
// nothing.
QByteArray colourText(QRgb colour)
{
    return QColor(colour).name().toLatin1();
}

// A failed write is thrown as std::bad_alloc, not as Error, so sampleCard() does not catch it and
// it ends the whole page.
QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(withFixedResolution(image)))
        throw std::bad_alloc();
    return bytes;
}

// Inline data is the one image source kPolicy admits; a picture given by its path would not be
// loaded.
QByteArray dataUri(const QByteArray &png)
{
    return "data:image/png;base64," + png.toBase64();
}

// One pixel per cell, ink black and the rest white; the style sheet does the enlarging.
QByteArray gridPng(const Grid &grid)
{
    QImage image(kGridSize, kGridSize, QImage::Format_Grayscale8);
    if (image.isNull())
        throw std::bad_alloc();
    for (int y = 0; y < kGridSize; ++y)
        for (int x = 0; x < kGridSize; ++x)
            image.scanLine(y)[x] = grid.isInk(x, y) ? 0 : 255;
    return pngBytes(image);
}

// The first and one past the last source pixel that destination pixel at of size covers.
std::pair<int, int> span(int at, int size, int source)
{
    // The products are taken in 64 bits so that large pictures do not overflow int. With source at
    // least size, neighbouring spans meet without gap or overlap: 65 pixels onto 33 give 0 to 1, 1
    // to 3, 3 to 5 and so on, ends excluded. The max keeps a span from being empty, so its area
    // can be divided by.
    return {int(qint64(at) * source / size),
            std::max(int(qint64(at) * source / size) + 1, int(qint64(at + 1) * source / size))};
}

} // namespace

// The two containers run in parallel: a status met for the first time is appended to both, its ten
// counts starting at zero, so an index into one fits the other and the statuses stay in the order
// they first came.
void RunTally::add(const QString &status, int digit)
{
    int index = int(statuses_.indexOf(status));
    if (index < 0) {
        index = int(statuses_.size());
        statuses_.append(status);
        counts_.emplace_back();
    }
    // A digit outside 0 to 9 is counted at the nearer end, -1 under 0 and 12 under 9, which keeps
    // the index within the row.
    ++counts_[std::size_t(index)][std::size_t(std::clamp(digit, 0, 9))];
}

QByteArray thumbnailPng(const QString &path)
{
    GrayPlane plane;
    BitmapFileDecoder().decode(path, plane);
    const int longer = std::max(plane.width(), plane.height());
    // Rounded up, so that the longer side never exceeds the limit: 64 pixels give 1, 65 give (65 +
    // 63) / 64 = 2, 640 give 10. At scale 1 each span is a single pixel and the picture is copied
    // unchanged.
    const int scale =
        std::max(1, (longer + DataSetReport::kThumbnailPixels - 1) / DataSetReport::kThumbnailPixels);
    // Rounded up as well, so a thin picture does not vanish: 640 x 3 at scale 10 becomes 64 x 1.
    const int width = std::max(1, (plane.width() + scale - 1) / scale);
    const int height = std::max(1, (plane.height() + scale - 1) / scale);
    QImage image(width, height, QImage::Format_Grayscale8);
    if (image.isNull())
        throw readError(path, QStringLiteral("not enough memory for its thumbnail"));
    for (int y = 0; y < height; ++y) {
        const auto [top, bottom] = span(y, height, plane.height());
        for (int x = 0; x < width; ++x) {
            const auto [left, right] = span(x, width, plane.width());
            qint64 sum = 0;
            for (int row = top; row < bottom; ++row)
                for (int column = left; column < right; ++column)
                    sum += plane.row(row)[column];
            // The mean of the block, its fraction dropped: greys 255, 255, 255 and 0 give 765 / 4
            // = 191.
            image.scanLine(y)[x] = uchar(sum / (qint64(bottom - top) * (right - left)));
        }
    }
    return pngBytes(image);
}

QByteArray DataSetReport::countsSection() const
{
    QByteArray html = "<h2>Bitmaps by digit and status</h2>\n<table><tr><th>status</th>";
    for (int digit = 0; digit < 10; ++digit)
        html += "<th>" + number(digit) + "</th>";
    html += "<th>all</th></tr>\n";
    for (int status = 0; status < tally_.statuses().size(); ++status) {
        const std::array<qint64, 10> &counts = tally_.counts(status);
        html += "<tr><td class=\"name\">" + escaped(tally_.statuses()[status]) + "</td>";
        for (qint64 count : counts)
            html += "<td>" + number(count) + "</td>";
        // accumulate adds in the type of its start value, so qint64(0) keeps the sum in 64 bits.
        html += "<td>" + number(std::accumulate(counts.begin(), counts.end(), qint64(0))) + "</td></tr>\n";
    }
    return html + "</table>\n";
}

// Without an available figure the section ends after its summary line. Otherwise the confusion
// matrix follows, indexed by label first and answer second, so each row sums to the samples
// compared under that label.
QByteArray DataSetReport::healthSection() const
{
    const SetHealth &health = audit_.health();
    QByteArray html = "<h2>Health</h2>\n<p>" + escaped(healthLine(health)) + "</p>\n";
    if (!health.available)
        return html;
    html += "<p>Each sample's digit as its nearest grid from another group gives it (leave one group out, "
            "1-NN, Hamming distance on the 16 x 16 grid): a row per label, a column per answer.</p>\n";
    if (health.bounded)
        html += "<p>The set is large: each sample was compared with an evenly spaced "
                + number(health.compared) + " of the samples, not with all.</p>\n";
    html += "<table><tr><th>label \\ answer</th>";
    for (int digit = 0; digit < 10; ++digit)
        html += "<th>" + number(digit) + "</th>";
    html += "<th>right</th></tr>\n";
    for (std::size_t label = 0; label < 10; ++label) {
        const std::array<qint64, 10> &row = health.confusion[label];
        const qint64 all = std::accumulate(row.begin(), row.end(), qint64(0));
        html += "<tr><th>" + number(qint64(label)) + "</th>";
        // The shade reaches its cap of 200 when a tenth of the row went to one wrong answer: 5 of
        // 100 give 2000 * 5 / 100 = 100, hence rgb(255,155,155), and 10 or more give
        // rgb(255,55,55). The diagonal stays plain, as does an empty row, which is tested before
        // the division.
        for (std::size_t answer = 0; answer < 10; ++answer) {
            // A mistake is shaded by its share of the row, so the digits that blur stand out.
            const int shade =
                answer == label || all == 0 ? 0 : int(std::min<qint64>(200, 2000 * row[answer] / all));
            html += shade > 0 ? "<td style=\"background:rgb(255," + number(255 - shade) + ","
                                    + number(255 - shade) + ")\">"
                              : QByteArray("<td>");
            html += number(row[answer]) + "</td>";
        }
        // The diagonal's share of the row; a label without samples gets a dash, as there is
        // nothing to divide by.
        html += "<td>"
                + (all > 0 ? QByteArray::number(100.0 * double(row[label]) / double(all), 'f', 1) + " %"
                           : QByteArray("-"))
                + "</td></tr>\n";
    }
    return html + "</table>\n";
}

// The index counts the audit's records, while sourceOf_ takes the record's item. The border shows
// the flag that framingFlag() picks, which for a sample with several flags may differ from the
// section the card stands in.
QByteArray DataSetReport::sampleCard(std::size_t index) const
{
    const QualityRecord &record = audit_.records()[index];
    const ReportSource source = sourceOf_(record.item);
    QByteArray html = "<figure class=\"card\" style=\"border-color:"
                      + colourText(flagColour(framingFlag(record.flags))) + "\">";
    // The data URI is complete before anything is appended to html, so a failed read leaves no
    // half-written tag. The reason is held back until the end of the caption.
    QByteArray unreadable;
    try {
        html += "<img alt=\"input picture\" src=\"" + dataUri(thumbnailPng(source.file)) + "\">";
    } catch (const Error &error) {
        unreadable = "<br>" + escaped(error.message());
    }
    // Drawn from the cells kept in the record, so the grid appears even when the input file can no
    // longer be read.
    html += "<img alt=\"16 x 16 grid\" src=\"" + dataUri(gridPng(unpackGrid(record.cells))) + "\">";
    html += "<figcaption>" + escaped(source.file) + "<br>sample " + number(sampleNumber(index)) + ", line "
            + number(record.line) + ", digit " + number(record.label) + "<br>"
            + escaped(qualityflag::words(record.flags));
    if (record.flags & (qualityflag::kSuspect | qualityflag::kSwapped))
        html += "<br>suggested " + number(record.suggested) + " (" + escaped(agreementText(record))
                + " of the vote)";
    // A copy names the earlier sample by number and by file, the file looked up through that
    // sample's own item.
    if (const std::uint32_t original = audit_.duplicateOf(index); original != kNoRecord) {
        const QualityRecord &first = audit_.records()[original];
        html += "<br>copy of sample " + number(sampleNumber(original)) + ", "
                + escaped(sourceOf_(first.item).file);
    }
    return html + unreadable + "</figcaption></figure>\n";
}

// count comes from the caller's flagCounts(), so a flag without samples is answered without a walk
// through the records.
QByteArray DataSetReport::flagSection(int index, qint64 count) const
{
    const QByteArray word = qualityflag::word(index);
    QByteArray html = "<h2 id=\"" + word + "\"><span class=\"swatch\" style=\"border-color:"
                      + colourText(flagColour(index)) + "\"></span> " + word + " (" + number(count)
                      + ")</h2>\n<p>" + escaped(QString::fromLatin1(kFlagMeanings[index])) + "</p>\n";
    if (count == 0)
        return html;
    html += "<div class=\"cards\">\n";
    qint64 shown = 0;
    const std::vector<QualityRecord> &records = audit_.records();
    // Cards follow the order of the records and stop at the limit: of 450 flagged samples 300 are
    // shown and the line below says 150 more. A sample with several flags gets a card in each of
    // their sections, its picture decoded anew each time.
    for (std::size_t at = 0; at < records.size() && shown < kShownPerFlag; ++at) {
        if (!(records[at].flags & (1u << index)))
            continue;
        html += sampleCard(at);
        ++shown;
    }
    html += "</div>\n";
    if (count > shown)
        html += "<p>and " + number(count - shown) + " more, all in the manifest's flags column.</p>\n";
    return html;
}

QByteArray DataSetReport::html() const
{
    const std::array<qint64, qualityflag::kCount> counts = audit_.flagCounts();
    // kPolicy goes unescaped into a double-quoted attribute, so it may hold single quotes but no
    // double ones.
    QByteArray html = QByteArray("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                                 "<meta http-equiv=\"Content-Security-Policy\" content=\"")
                      + kPolicy + "\">\n<title>digitprep: what is in the data set</title>\n<style>" + kStyle
                      + "</style>\n</head>\n<body>\n<h1>What is in the data set</h1>\n<p>"
                      + number(qint64(audit_.records().size())) + " samples written.</p>\n";
    html += countsSection();
    html += healthSection();
    // This sentence ties the table to framingFlag(): the order of kFlagsByWeight must be the order
    // in which that function prefers flags.
    html += "<h2>Flags</h2>\n<p>The colour of each flag frames its samples here and on the sheet; a sample "
            "with several is framed by the first of them in this "
            "table.</p>\n<table><tr><th>flag</th><th>samples</th></tr>\n";
    for (int index : kFlagsByWeight)
        html += "<tr><td class=\"name\"><span class=\"swatch\" style=\"border-color:"
                + colourText(flagColour(index)) + "\"></span> " + qualityflag::word(index) + "</td><td>"
                + number(counts[std::size_t(index)]) + "</td></tr>\n";
    html += "</table>\n";
    for (int index : kFlagsByWeight)
        html += flagSection(index, counts[std::size_t(index)]);
    return html + "</body>\n</html>\n";
}

// The page is built in full before replaceFile() is called, so running out of memory while
// building it leaves the file at path untouched.
void DataSetReport::save(const QString &path, WrittenFiles &written) const
{
    QByteArray page;
    try {
        page = html();
    } catch (const std::bad_alloc &) {
        throw writeError(path, QStringLiteral("not enough memory for the report"));
    }
    replaceFile(path, page, written);
}

} // namespace digitprep
