/*
 * Formats a run's bitmap rows as CSV and streams each one out as soon as it is added. Saving
 * either commits that stream as it stands or, when there are late columns, reads it back in
 * chunks, cuts it into records and copies them with the extra fields to a second stream, which is
 * then committed instead. Late fields are matched to rows purely by counting the rows that have a
 * line, so rows must be added in the order in which the samples are numbered.
 */
#include "output/manifest.h"


namespace digitprep {

namespace {

const char kHeader[] = "line,folder,digit,file,status,reason,ink_threshold,sx,sy,ex,ey,sample,group,set\r\n";

QByteArray numberField(std::optional<qint64> number)
{
    return number ? QByteArray::number(*number) : QByteArray();
}

// Where the CSV record that starts at start in text ends: the place of its CR LF, outside
// quotes; -1 when text holds only its beginning.
qsizetype csvRecordEnd(const QByteArray &text, qsizetype start)
{
    // A doubled quote inside a quoted field flips this twice and so leaves it unchanged: the CR LF
    // in "a""b CR LF c" still counts as quoted.
    bool quoted = false;
    // Stopping one byte short means a CR that ends a chunk is not judged until its LF has arrived.
    for (qsizetype at = start; at + 1 < text.size(); ++at) {
        if (text[at] == '"')
            quoted = !quoted;
        else if (!quoted && text[at] == '\r' && text[at + 1] == '\n')
            return at;
    }
    return -1;
}

} // namespace

const char *statusText(ManifestRow::Status status)
{
    switch (status) {
    case ManifestRow::Status::Ok:
        return "ok";
    case ManifestRow::Status::Missing:
        return "missing";
    case ManifestRow::Status::Failed:
        return "failed";
    case ManifestRow::Status::Skipped:
        return "skipped";
    }
    return "";
}

QByteArray csvField(const QString &field)
{
    QByteArray bytes = field.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\r') && !bytes.contains('\n'))
        return bytes;
    // Inner quotes are doubled before the outer pair goes on, so a"b becomes "a""b".
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

RunManifest::RunManifest(const QString &path, WrittenFiles &written)
    : path_(path), written_(written), file_(path, written)
{
    file_.append(kHeader);
}

void RunManifest::add(const ManifestRow &row)
{
    const std::optional<Bounds> &bounds = row.bounds;
    // The order here must match kHeader, since nothing else ties a value to its column.
    const QByteArray fields[] = {
        numberField(row.line > 0 ? std::optional<qint64>(row.line) : std::nullopt),
        csvField(row.folder),
        QByteArray::number(row.digit),
        csvField(row.file),
        statusText(row.status),
        csvField(row.reason),
        numberField(row.inkThreshold),
        numberField(bounds ? std::optional<qint64>(bounds->sx) : std::nullopt),
        numberField(bounds ? std::optional<qint64>(bounds->sy) : std::nullopt),
        numberField(bounds ? std::optional<qint64>(bounds->ex) : std::nullopt),
        numberField(bounds ? std::optional<qint64>(bounds->ey) : std::nullopt),
        numberField(row.sample > 0 ? std::optional<qint64>(row.sample) : std::nullopt),
        csvField(row.group),
        csvField(row.set),
    };
    QByteArray text;
    for (const QByteArray &field : fields) {
        if (&field != fields)
            text += ',';
        text += field;
    }
    text += "\r\n";
    file_.append(text);
}

void RunManifest::save(const LateColumns &late)
{
    if (late.names.isEmpty()) {
        file_.commit();
        return;
    }
    // The rows are read back from the stream and written again with the late fields: the table
    // never needs more memory than a chunk of it.
    StreamedFile completed(path_, written_);
    // One comma per late name gives empty fields: two names make ",,", which keeps the column
    // count equal in every record.
    const QByteArray none(late.names.size(), ',');
    constexpr qsizetype kChunk = 64 * 1024;
    QByteArray pending;
    qint64 offset = 0;
    qint64 sample = 0;
    bool header = true;
    for (QByteArray chunk; !(chunk = file_.readBack(offset, kChunk)).isEmpty();) {
        offset += chunk.size();
        pending += chunk;
        qsizetype start = 0;
        for (qsizetype end; (end = csvRecordEnd(pending, start)) >= 0; start = end + 2) {
            completed.append(pending.mid(start, end - start));
            if (header)
                completed.append(',' + late.names.join(','));
            else if (pending[start] != ',') // a row with a line: a sample written
                completed.append(late.fieldsOf(sample++));
            else
                completed.append(none);
            completed.append("\r\n");
            header = false;
        }
        // Drops the finished records and keeps the partial one, which is scanned again from its
        // own start with the next chunk, so the quote state is right.
        pending.remove(0, start);
    }
    completed.commit();
}

} // namespace digitprep
