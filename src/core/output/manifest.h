#pragma once

#include "output/bitmapstatus.h"
#include "output/streamedfile.h"
#include "sample/bounds.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace digitprep {

class WrittenFiles;

// One bitmap a run looked at.
struct ManifestRow
{
    using Status = BitmapStatus;

    qint64 line = 0; // the data file's line it made, from 1; 0 for none
    QString folder;
    int digit = 0;
    QString file;
    Status status = Status::Ok;
    QString reason; // why it failed, or was skipped
    std::optional<int> inkThreshold;
    std::optional<Bounds> bounds;
    qint64 sample = 0; // its place among the samples the run wrote, from 1; 0 for none
    QString group;
    QString set; // "train" or "test" for a sample: the data file or the held-out file
};

// The table of the bitmaps of a run, in run order: CSV as RFC 4180 has it (a header, fields
// separated by commas, quoted when they hold a comma, a quote or a line end, lines ended by
// CR LF), in UTF-8. Columns: line, folder, digit, file, status ("ok", "missing", "failed",
// "skipped"), reason, ink_threshold, sx, sy, ex, ey, sample, group, set; a field that does not
// apply is empty.
//
// Columns known only once the run is over (the flags of each sample) are added by save(), to the
// rows of the samples written, those with a line.
//
// Each row goes to the file as it is added (see StreamedFile), so the table's memory does not
// grow with its rows; the file at path is replaced only by save().
// The columns a table gets at its end: their names, and the fields of the sample-th row with a
// line (from 0), each led by its comma.
struct LateColumns
{
    QList<QByteArray> names;
    std::function<QByteArray(qint64 sample)> fieldsOf;
};

class RunManifest
{
public:
    // Starts the table at path with its header. Throws Error "cannot write PATH: REASON".
    RunManifest(const QString &path, WrittenFiles &written);

    void add(const ManifestRow &row);

    // Replaces the file at path with the table, whole, with late's columns after its own when it
    // has any. Throws Error "cannot write PATH: REASON".
    void save(const LateColumns &late = {});

private:
    const QString path_;
    WrittenFiles &written_;
    StreamedFile file_;
};

// A row's status as the table writes it: "ok", "missing", "failed", "skipped".
const char *statusText(ManifestRow::Status status);

// field as one CSV field: as it is, or quoted with its quotes doubled.
QByteArray csvField(const QString &field);

} // namespace digitprep
