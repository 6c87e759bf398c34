#include "output/manifest.h"


namespace digitprep {

namespace {

const char kHeader[] = "line,folder,digit,file,status,reason,ink_threshold,sx,sy,ex,ey\r\n";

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

QByteArray numberField(std::optional<qint64> number)
{
    return number ? QByteArray::number(*number) : QByteArray();
}

} // namespace

QByteArray csvField(const QString &field)
{
    QByteArray bytes = field.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\r') && !bytes.contains('\n'))
        return bytes;
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

RunManifest::RunManifest(const QString &path, WrittenFiles &written) : file_(path, written)
{
    file_.append(kHeader);
}

void RunManifest::add(const ManifestRow &row)
{
    const std::optional<Bounds> &bounds = row.bounds;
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

void RunManifest::save()
{
    file_.commit();
}

} // namespace digitprep
