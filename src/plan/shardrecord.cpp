/*
 * Writes and reads back the JSON record that a part of a sharded run leaves beside its data file,
 * and digests the files it vouches for. Once a part has run, finishPart digests its outputs, makes
 * their paths relative to the data file's folder and saves the record last. Reading goes the other
 * way: the record is found from the data file's name, its kind, version and ranges are checked,
 * and recordedPath turns its relative names back into usable paths. Since an earlier record is
 * removed separately beforehand, a missing one means the part did not finish.
 */
#include "plan/shardrecord.h"

#include "base/error.h"
#include "output/filereplace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The record's kind and version, so that a join refuses a file of another kind or a later one.
const char kKind[] = "digitprep-batch part";
constexpr int kVersion = 1;

QString folderOf(const QString &dataFile)
{
    return QFileInfo(dataFile).absolutePath();
}

} // namespace

// Reads in blocks of 1 MiB, so memory use does not grow with the file. Lines are counted as
// newline bytes: "a\nb" counts 1, and an empty file counts 0.
FileDigest digestFile(const QString &path, const std::function<void(const QByteArray &)> &consume)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw digitprep::readError(path, file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    FileDigest digest;
    for (QByteArray block; !(block = file.read(1 << 20)).isEmpty();) {
        digest.lines += block.count('\n');
        hash.addData(block);
        // Blocks end at arbitrary bytes, not at line ends, and a later read error still throws
        // after consume has taken earlier ones.
        if (consume)
            consume(block);
    }
    // An empty block means either the end of the file or a failed read; without this test a file
    // cut short would get a valid-looking digest.
    if (file.error() != QFileDevice::NoError)
        throw digitprep::readError(path, file.errorString());
    digest.sha256 = hash.result().toHex();
    return digest;
}

QString shardRecordPath(const QString &dataFile)
{
    return dataFile + QLatin1String(".shard");
}

QString recordedPath(const QString &dataFile, const QString &relative)
{
    // An empty name stands for an output that was not asked for; joined to the folder, it would
    // name the folder itself.
    if (relative.isEmpty())
        return relative;
    return QDir::cleanPath(QDir(folderOf(dataFile)).filePath(relative));
}

QString pathForRecord(const QString &dataFile, const QString &path)
{
    if (path.isEmpty())
        return path;
    // For data file out/a.txt, the path logs/m.csv is kept as ../logs/m.csv, so the names still
    // hold when the whole tree is moved.
    return QDir(folderOf(dataFile)).relativeFilePath(QFileInfo(path).absoluteFilePath());
}

void saveShardRecord(const QString &dataFile, const ShardRecord &record, digitprep::WrittenFiles &written)
{
    const QJsonObject object{
        {QStringLiteral("kind"), QLatin1String(kKind)},
        {QStringLiteral("version"), kVersion},
        {QStringLiteral("part"), record.part},
        {QStringLiteral("parts"), record.parts},
        {QStringLiteral("fingerprint"), QString::fromLatin1(record.fingerprint)},
        {QStringLiteral("status"), record.status},
        {QStringLiteral("data_lines"), record.dataLines},
        {QStringLiteral("data_sha256"), QString::fromLatin1(record.dataDigest)},
        {QStringLiteral("test_sha256"), QString::fromLatin1(record.testDigest)},
        {QStringLiteral("test_lines"), record.testLines},
        {QStringLiteral("samples"), record.samples},
        {QStringLiteral("manifest"), record.manifest},
        {QStringLiteral("npy"), record.npyPrefix},
        {QStringLiteral("test_output"), record.testOutput},
    };
    digitprep::replaceFile(shardRecordPath(dataFile), QJsonDocument(object).toJson(), written);
}

ShardRecord readShardRecord(const QString &dataFile)
{
    const QString path = shardRecordPath(dataFile);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!file.exists())
            throw digitprep::readError(path, QStringLiteral(
                                                 "the part did not finish (no record beside its data file)"));
        throw digitprep::readError(path, file.errorString());
    }
    // A record is a few hundred bytes; anything much larger is not one.
    const QJsonObject object = QJsonDocument::fromJson(file.read(1 << 20)).object();
    // Text that is not JSON gives an empty object, which fails here too.
    if (object.value(QStringLiteral("kind")).toString() != QLatin1String(kKind)
        || object.value(QStringLiteral("version")).toInt() != kVersion)
        throw digitprep::readError(path, QStringLiteral("not a part's record"));
    ShardRecord record;
    record.part = object.value(QStringLiteral("part")).toInt(-1);
    record.parts = object.value(QStringLiteral("parts")).toInt(0);
    record.fingerprint = object.value(QStringLiteral("fingerprint")).toString().toLatin1();
    record.status = object.value(QStringLiteral("status")).toInt(1);
    // toInteger keeps counts beyond the range of int; the default of -1 makes a missing count fail
    // the range test below.
    record.dataLines = object.value(QStringLiteral("data_lines")).toInteger(-1);
    record.dataDigest = object.value(QStringLiteral("data_sha256")).toString().toLatin1();
    record.testDigest = object.value(QStringLiteral("test_sha256")).toString().toLatin1();
    record.testLines = object.value(QStringLiteral("test_lines")).toInteger(-1);
    record.samples = object.value(QStringLiteral("samples")).toInteger(-1);
    record.manifest = object.value(QStringLiteral("manifest")).toString();
    record.npyPrefix = object.value(QStringLiteral("npy")).toString();
    record.testOutput = object.value(QStringLiteral("test_output")).toString();
    // Parts count from 0: with 3 parts, 0 to 2 pass and 3 is refused.
    if (record.parts < 1 || record.part < 0 || record.part >= record.parts || record.dataLines < 0
        || record.testLines < 0 || record.samples < 0)
        throw digitprep::readError(path, QStringLiteral("not a part's record"));
    return record;
}
