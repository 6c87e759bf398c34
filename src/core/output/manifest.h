#pragma once

#include "output/streamedfile.h"
#include "sample/bounds.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace digitprep {

class WrittenFiles;

// One bitmap a run looked at.
struct ManifestRow
{
    enum class Status { Ok, Missing, Failed, Skipped };

    qint64 line = 0; // the data file's line it made, from 1; 0 for none
    QString folder;
    int digit = 0;
    QString file;
    Status status = Status::Ok;
    QString reason; // why it failed, or was skipped
    std::optional<int> inkThreshold;
    std::optional<Bounds> bounds;
};

// The table of the bitmaps of a run, in run order: CSV as RFC 4180 has it (a header, fields
// separated by commas, quoted when they hold a comma, a quote or a line end, lines ended by
// CR LF), in UTF-8. Columns: line, folder, digit, file, status ("ok", "missing", "failed", "skipped"),
// reason, ink_threshold, sx, sy, ex, ey; a field that does not apply is empty.
//
// Each row goes to the file as it is added (see StreamedFile), so the table's memory does not
// grow with its rows; the file at path is replaced only by save().
class RunManifest
{
public:
    // Starts the table at path with its header. Throws Error "cannot write PATH: REASON".
    RunManifest(const QString &path, WrittenFiles &written);

    void add(const ManifestRow &row);

    // Replaces the file at path with the table, whole. Throws Error "cannot write PATH: REASON".
    void save();

private:
    StreamedFile file_;
};

// field as one CSV field: as it is, or quoted with its quotes doubled.
QByteArray csvField(const QString &field);

} // namespace digitprep
