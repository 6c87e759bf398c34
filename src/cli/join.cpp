#include "join.h"

#include "plan/shardrecord.h"

#include "base/error.h"
#include "output/datasetsettings.h"
#include "output/npyfile.h"
#include "output/streamedfile.h"
#include "output/writtenfiles.h"
#include "programs/programanswer.h"
#include "run/runcontext.h"

#include <QFile>
#include <QFileInfo>

#include <list>
#include <map>
#include <memory>


namespace {

using digitprep::Error;

// One part as the join found it.
struct Part
{
    QString dataFile;
    ShardRecord record;
};

void fail(const QString &message)
{
    digitprep::printProblem("digitprep-batch", message);
}

QString partName(const Part &part)
{
    return QStringLiteral("part %1 of %2 (%3)")
        .arg(part.record.part)
        .arg(part.record.parts)
        .arg(part.dataFile);
}

// The parts in part order, once every check holds. Throws Error naming what does not.
std::vector<Part> checkedParts(const QStringList &dataFiles)
{
    std::vector<Part> parts;
    for (const QString &dataFile : dataFiles)
        parts.push_back({dataFile, readShardRecord(dataFile)});
    const ShardRecord &first = parts.front().record;
    std::map<int, const Part *> byIndex;
    for (const Part &part : parts) {
        if (part.record.parts != first.parts || part.record.fingerprint != first.fingerprint)
            throw Error(
                QStringLiteral("%1 and %2 come from different runs (another list, part count or options)")
                    .arg(parts.front().dataFile, part.dataFile));
        const auto [place, added] = byIndex.emplace(part.record.part, &part);
        if (!added)
            throw Error(QStringLiteral("part %1 of %2 is given twice: %3 and %4")
                            .arg(part.record.part)
                            .arg(part.record.parts)
                            .arg(place->second->dataFile, part.dataFile));
    }
    for (int index = 0; index < first.parts; ++index)
        if (byIndex.count(index) == 0)
            throw Error(QStringLiteral("part %1 of %2 is missing").arg(index).arg(first.parts));
    for (const Part &part : parts)
        if (part.record.status != 0 && part.record.status != 3)
            throw Error(QStringLiteral("%1 failed (exit status %2)")
                            .arg(partName(part), QString::number(part.record.status)));
    std::vector<Part> ordered;
    for (const auto &entry : byIndex)
        ordered.push_back(*entry.second);
    return ordered;
}

// Opens path for reading, or throws Error "cannot read PATH: REASON".
std::unique_ptr<QFile> openPartFile(const QString &path)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        throw digitprep::readError(path, file->exists() ? file->errorString()
                                                        : QStringLiteral("the part did not write it"));
    return file;
}

// Copies the lines of path to out; checks that they are, line for line and byte for byte, what
// the part recorded.
void appendLines(const QString &path, qint64 expected, const QByteArray &expectedDigest,
                 digitprep::StreamedFile &out)
{
    const FileDigest digest = digestFile(path, [&out](const QByteArray &block) { out.append(block); });
    if (digest.lines != expected)
        throw digitprep::readError(path, QStringLiteral("it holds %1 lines where its part wrote %2")
                                             .arg(digest.lines)
                                             .arg(expected));
    if (digest.sha256 != expectedDigest)
        throw digitprep::readError(path, QStringLiteral("its lines changed since its part wrote them"));
}

// The fields of one CSV record starting at from (RFC 4180: quoted fields may hold commas, quotes
// and line ends); from is moved past its CR LF.
QList<QByteArray> csvRecord(const QByteArray &text, qsizetype &from)
{
    QList<QByteArray> fields;
    QByteArray field;
    bool quoted = false;
    for (; from < text.size(); ++from) {
        const char c = text[from];
        if (quoted) {
            field += c;
            if (c == '"')
                quoted = false;
        } else if (c == '"') {
            field += c;
            quoted = true;
        } else if (c == ',') {
            fields.append(std::exchange(field, {}));
        } else if (c == '\n') {
            ++from;
            break;
        } else {
            field += c;
        }
    }
    if (field.endsWith('\r'))
        field.chop(1);
    fields.append(field);
    return fields;
}

// Where one run would have put each part's numbers: its samples, and its lines in each file.
struct Offsets
{
    qint64 samples = 0;
    qint64 dataLines = 0;
    qint64 testLines = 0;
};

// A number field moved on by offset; an empty one (a row with no sample) stays empty.
QByteArray shifted(const QByteArray &field, qint64 offset)
{
    bool ok = false;
    const qint64 number = field.toLongLong(&ok);
    return ok ? QByteArray::number(number + offset) : field;
}

// Far beyond any row a part writes (its file names are paths the system opens), so that a file
// that is no manifest cannot make the join hold it whole.
constexpr qint64 kLongestRow = 1 << 20;

// The text of the next CSV record of the part's manifest at path, its line end included; empty at
// the end. A quoted field may hold line ends, so lines are read until its quotes pair up. Throws
// Error when the record is longer than any a part writes.
QByteArray nextRecord(QFile &file, const QString &path)
{
    QByteArray record;
    bool quoted = false;
    do {
        // One byte over the limit tells a record that is too long, whether or not the read counts
        // a place for a terminating NUL.
        const QByteArray line = file.readLine(kLongestRow + 2 - record.size());
        if (line.isEmpty())
            break;
        record += line;
        if (record.size() > kLongestRow)
            throw digitprep::readError(path,
                                       QStringLiteral("a row is longer than %1 bytes").arg(kLongestRow));
        quoted = (line.count('"') % 2 != 0) != quoted;
    } while (quoted || !record.endsWith('\n'));
    return record;
}

// Appends the rows of a part's manifest to out, renumbered; writes the header for the first part.
// The rows are read one at a time, so that the join's memory does not grow with them. Throws
// Error when its header differs from the first part's.
void appendManifest(const QString &path, const Offsets &offsets, QByteArray &header,
                    digitprep::StreamedFile &out)
{
    const std::unique_ptr<QFile> file = openPartFile(path);
    const QByteArray ownHeader = nextRecord(*file, path);
    qsizetype at = 0;
    const QList<QByteArray> columns = csvRecord(ownHeader, at);
    if (header.isEmpty()) {
        header = ownHeader;
        out.append(header);
    } else if (ownHeader != header) {
        throw digitprep::readError(path, QStringLiteral("its columns differ from the first part's"));
    }
    const qsizetype line = columns.indexOf("line");
    const qsizetype sample = columns.indexOf("sample");
    const qsizetype set = columns.indexOf("set");
    for (QByteArray record = nextRecord(*file, path); !record.isEmpty(); record = nextRecord(*file, path)) {
        at = 0;
        QList<QByteArray> fields = csvRecord(record, at);
        if (fields.size() != columns.size())
            throw digitprep::readError(path, QStringLiteral("a row has %1 fields, not %2")
                                                 .arg(fields.size())
                                                 .arg(columns.size()));
        const bool test = set >= 0 && fields[set] == "test";
        if (line >= 0)
            fields[line] = shifted(fields[line], test ? offsets.testLines : offsets.dataLines);
        if (sample >= 0)
            fields[sample] = shifted(fields[sample], offsets.samples);
        out.append(fields.join(',') + "\r\n");
    }
    if (file->error() != QFileDevice::NoError)
        throw digitprep::readError(path, file->errorString());
}

// An array of unsigned bytes in NumPy's format as the parts write them: its shape, and where its
// bytes start.
struct NpyArray
{
    QList<qint64> shape;
    qint64 dataStart = 0;
};

NpyArray readNpyHeader(QFile &file)
{
    const QByteArray preamble = file.read(10);
    if (preamble.size() != 10 || !preamble.startsWith("\x93NUMPY\x01\x00"))
        throw digitprep::readError(file.fileName(), QStringLiteral("not a NumPy file of version 1.0"));
    const int length = int(uchar(preamble[8])) | int(uchar(preamble[9])) << 8;
    const QByteArray header = file.read(length);
    const qsizetype open = header.indexOf("'shape': (");
    const qsizetype close = header.indexOf(')', open);
    if (header.size() != length || !header.contains("'descr': '|u1'") || open < 0 || close < 0)
        throw digitprep::readError(file.fileName(), QStringLiteral("not an array of unsigned bytes"));
    NpyArray array;
    for (const QByteArray &size : header.mid(open + 10, close - open - 10).split(',')) {
        if (size.trimmed().isEmpty())
            continue;
        bool ok = false;
        array.shape.append(size.trimmed().toLongLong(&ok));
        if (!ok)
            throw digitprep::readError(file.fileName(), QStringLiteral("not an array of unsigned bytes"));
    }
    if (array.shape.isEmpty())
        throw digitprep::readError(file.fileName(), QStringLiteral("not an array of unsigned bytes"));
    array.dataStart = 10 + length;
    return array;
}

// The parts' arrays at suffix (PREFIX + suffix) as one: the first axis added up, the others equal.
void joinNpy(const std::vector<Part> &parts, const QString &suffix, const QString &outPath,
             std::list<digitprep::StreamedFile> &pending, digitprep::WrittenFiles &written)
{
    std::vector<std::unique_ptr<QFile>> files;
    std::vector<NpyArray> arrays;
    QList<qint64> shape;
    for (const Part &part : parts) {
        files.push_back(openPartFile(recordedPath(part.dataFile, part.record.npyPrefix) + suffix));
        arrays.push_back(readNpyHeader(*files.back()));
        const QList<qint64> &own = arrays.back().shape;
        if (shape.isEmpty())
            shape = own;
        else if (own.mid(1) != shape.mid(1))
            throw digitprep::readError(files.back()->fileName(),
                                       QStringLiteral("its array has another shape than the first part's"));
        else
            shape[0] += own[0];
    }
    digitprep::StreamedFile &out = pending.emplace_back(outPath, written);
    out.append(digitprep::npyHeader(shape));
    for (std::size_t i = 0; i < files.size(); ++i) {
        qint64 bytes = 1;
        for (const qint64 size : arrays[i].shape)
            bytes *= size;
        while (bytes > 0) {
            const QByteArray block = files[i]->read(std::min<qint64>(bytes, 1 << 20));
            if (block.isEmpty())
                throw digitprep::readError(files[i]->fileName(),
                                           QStringLiteral("it ends before its array does"));
            bytes -= block.size();
            out.append(block);
        }
    }
}

// Checks that every part wrote the kind of file the join is asked to join.
void requireFromEveryPart(const std::vector<Part> &parts, const QString &option, QString ShardRecord::*member)
{
    for (const Part &part : parts)
        if ((part.record.*member).isEmpty())
            throw Error(QStringLiteral("%1 wrote no file for %2").arg(partName(part), option));
}

// What follows a NumPy prefix in the names of the arrays a run writes (output/npyfile.h): the
// samples', and with a held-out share the held-out ones.
QStringList npySuffixes(bool heldOut)
{
    QStringList suffixes{digitprep::npyDataPath({}), digitprep::npyLabelPath({})};
    if (heldOut) {
        const QString held = digitprep::npyHeldOutPrefix({});
        suffixes += {digitprep::npyDataPath(held), digitprep::npyLabelPath(held)};
    }
    return suffixes;
}

// The files of the parts the join reads, as the file system names them.
QStringList partFiles(const std::vector<Part> &parts)
{
    QStringList files;
    for (const Part &part : parts) {
        const QString npy = recordedPath(part.dataFile, part.record.npyPrefix);
        const QString manifest = recordedPath(part.dataFile, part.record.manifest);
        QStringList paths{part.dataFile, shardRecordPath(part.dataFile), manifest,
                          manifest.isEmpty() ? manifest : digitprep::dataSetSettingsPath(manifest),
                          recordedPath(part.dataFile, part.record.testOutput)};
        if (!npy.isEmpty())
            for (const QString &suffix : npySuffixes(true))
                paths.append(npy + suffix);
        for (const QString &path : std::as_const(paths))
            if (const QString canonical = QFileInfo(path).canonicalFilePath(); !canonical.isEmpty())
                files.append(canonical);
    }
    return files;
}

// Each file the join writes, with the option that names it, for messages.
QList<std::pair<QString, QString>> joinOutputs(const JoinRequest &request, const std::vector<Part> &parts)
{
    QList<std::pair<QString, QString>> outputs{{QStringLiteral("-o"), request.dataFile}};
    if (!request.testOutput.isEmpty())
        outputs.append({QStringLiteral("--test-output"), request.testOutput});
    if (!request.manifest.isEmpty())
        outputs += {{QStringLiteral("--manifest"), request.manifest},
                    {QStringLiteral("--manifest"), digitprep::dataSetSettingsPath(request.manifest)}};
    if (!request.npyPrefix.isEmpty())
        for (const QString &suffix : npySuffixes(!parts.front().record.testOutput.isEmpty()))
            outputs.append({QStringLiteral("--npy"), request.npyPrefix + suffix});
    return outputs;
}

// Where path lands: the file it names with its links followed when it exists, else its name in
// its folder with the folder's links followed, so that two spellings of one file compare equal.
QString placeOf(const QString &path)
{
    const QFileInfo info(path);
    if (const QString canonical = info.canonicalFilePath(); !canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
}

// Refuses an output that is one of the files the join reads (it would be replaced before its part
// is read, or its part could not be joined again) or that another output names too (one would
// replace the other).
void refuseClashingOutputs(const JoinRequest &request, const std::vector<Part> &parts)
{
    const QStringList read = partFiles(parts);
    std::map<QString, QString> written;
    for (const auto &[option, output] : joinOutputs(request, parts)) {
        const QString place = placeOf(output);
        if (read.contains(place))
            throw Error(
                QStringLiteral("%1 is a file of the parts; the join would replace what it reads").arg(output));
        const QString named = option + QLatin1Char(' ') + output;
        const auto [earlier, added] = written.emplace(place, named);
        if (!added)
            throw Error(QStringLiteral("%1 and %2 name the same file").arg(earlier->second, named));
    }
}

void joinAll(const JoinRequest &request, const std::vector<Part> &parts, digitprep::WrittenFiles &written)
{
    refuseClashingOutputs(request, parts);
    if (!request.manifest.isEmpty())
        requireFromEveryPart(parts, QStringLiteral("--manifest"), &ShardRecord::manifest);
    if (!request.npyPrefix.isEmpty())
        requireFromEveryPart(parts, QStringLiteral("--npy"), &ShardRecord::npyPrefix);
    if (!request.testOutput.isEmpty())
        requireFromEveryPart(parts, QStringLiteral("--test-output"), &ShardRecord::testOutput);

    std::list<digitprep::StreamedFile> pending;
    digitprep::StreamedFile &data = pending.emplace_back(request.dataFile, written);
    for (const Part &part : parts)
        appendLines(part.dataFile, part.record.dataLines, part.record.dataDigest, data);
    if (!request.testOutput.isEmpty()) {
        digitprep::StreamedFile &test = pending.emplace_back(request.testOutput, written);
        for (const Part &part : parts)
            appendLines(recordedPath(part.dataFile, part.record.testOutput), part.record.testLines,
                        part.record.testDigest, test);
    }
    if (!request.manifest.isEmpty()) {
        digitprep::StreamedFile &manifest = pending.emplace_back(request.manifest, written);
        QByteArray header;
        Offsets offsets;
        for (const Part &part : parts) {
            appendManifest(recordedPath(part.dataFile, part.record.manifest), offsets, header, manifest);
            offsets.samples += part.record.samples;
            offsets.dataLines += part.record.dataLines;
            offsets.testLines += part.record.testLines;
        }
        // Every part was made with the same options, their fingerprints say, so the first
        // part's settings file speaks for the whole data set.
        const QString settingsPath = digitprep::dataSetSettingsPath(
            recordedPath(parts.front().dataFile, parts.front().record.manifest));
        const std::unique_ptr<QFile> partSettings = openPartFile(settingsPath);
        const QByteArray settingsText = partSettings->readAll();
        if (partSettings->error() != QFileDevice::NoError)
            throw digitprep::readError(settingsPath, partSettings->errorString());
        pending.emplace_back(digitprep::dataSetSettingsPath(request.manifest), written).append(settingsText);
    }
    if (!request.npyPrefix.isEmpty())
        for (const QString &suffix : npySuffixes(!parts.front().record.testOutput.isEmpty()))
            joinNpy(parts, suffix, request.npyPrefix + suffix, pending, written);
    // Renamed into place only once every one is whole.
    for (digitprep::StreamedFile &file : pending)
        file.commit();
}

} // namespace

int runJoin(const JoinRequest &request)
{
    try {
        const std::vector<Part> parts = checkedParts(request.parts);
        digitprep::RunContext context;
        if (const QString refusal = context.lockDataFile(request.dataFile); !refusal.isEmpty()) {
            fail(refusal);
            return 1;
        }
        joinAll(request, parts, context.written());
        context.finish();
        for (const Part &part : parts)
            if (part.record.status == 3)
                return 3;
        return 0;
    } catch (const Error &error) {
        fail(error.message() + QStringLiteral("; nothing was joined"));
        return 1;
    }
}
