#pragma once

#include "quality/datasetaudit.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace digitprep {

class WrittenFiles;

// The bitmaps a run looked at, counted by status ("ok", "missing", "failed", ...) and digit.
class RunTally
{
public:
    void add(const QString &status, int digit);

    const QStringList &statuses() const { return statuses_; }
    const std::array<qint64, 10> &counts(int status) const { return counts_[std::size_t(status)]; }

private:
    QStringList statuses_;
    std::vector<std::array<qint64, 10>> counts_;
};

// Where a sample came from, as the report names it.
struct ReportSource
{
    QString file;
    QString folder;
};

// The page a person opens to see what is in a data set: one self-contained HTML file with the
// counts by digit and status, the health figure and its confusion matrix, and a section per flag
// with each flagged sample's input picture (read again, shrunk) beside its 16 x 16 grid, its
// file, data line and, for a suspect, the digit suggested. Every name from the disk is escaped,
// the pictures are inline PNG data, and the page's Content-Security-Policy allows nothing but
// them and its own style sheet: no script runs, nothing outside it is fetched.
class DataSetReport
{
public:
    // The samples of a flag shown in full; the rest are counted, and are all in the manifest.
    static constexpr int kShownPerFlag = 300;
    // The longer side of an input picture's thumbnail, in pixels.
    static constexpr int kThumbnailPixels = 64;

    DataSetReport(const DataSetAudit &audit, const RunTally &tally,
                  std::function<ReportSource(std::uint32_t item)> sourceOf)
        : audit_(audit), tally_(tally), sourceOf_(std::move(sourceOf))
    {
    }

    // The page. A picture that cannot be read again is named, with the reason, in its place.
    // Throws std::bad_alloc.
    QByteArray html() const;

    // Replaces the file at path with html() (output/filereplace.h). Throws Error
    // "cannot write PATH: REASON".
    void save(const QString &path, WrittenFiles &written) const;

private:
    QByteArray countsSection() const;
    QByteArray healthSection() const;
    QByteArray flagSection(int index, qint64 count) const;
    QByteArray sampleCard(std::size_t index) const;

    const DataSetAudit &audit_;
    const RunTally &tally_;
    const std::function<ReportSource(std::uint32_t)> sourceOf_;
};

// The picture at path shrunk by area average to fit kThumbnailPixels square, as PNG bytes; a
// picture already that small is kept as it is. Throws Error "cannot read PATH: REASON".
QByteArray thumbnailPng(const QString &path);

} // namespace digitprep
