#include "plan/shardpart.h"

#include "plan/options.h"
#include "plan/shardrecord.h"

#include "base/error.h"
#include "output/filereplace.h"
#include "run/runcontext.h"
#include "run/runlist.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>

namespace {

// Options that change nothing in the files a part hands to the join (where the files go, how
// much is printed, how many threads), or that are refused with --shard; every other option is
// part of the fingerprint, so that an option added later counts unless it is listed here.
const char *const kNotShaping[] = {"jobs",  "quiet", "show",  "output", "pictures-to",  "no-pictures",
                                   "shard", "sheet", "flags", "report", "folders-from", "class-folders"};
// Options whose value is a place, but whose presence says which files the parts wrote.
const char *const kPresenceOnly[] = {"manifest", "npy", "test-output"};

bool listed(const QString &name, const char *const *begin, const char *const *end)
{
    for (const char *const *entry = begin; entry != end; ++entry)
        if (name == QLatin1String(*entry))
            return true;
    return false;
}

QString partName(const Options &options)
{
    return QStringLiteral("part %1 of %2").arg(options.shardPart).arg(options.shards);
}

} // namespace

QByteArray keepShard(const Options &options, digitprep::RunList &list)
{
    if (options.shards == 0)
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(options.shards) + '\0' + list.entriesDigest() + '\0');
    for (const Options::Given &option : options.given) {
        if (listed(option.name, std::begin(kNotShaping), std::end(kNotShaping)))
            continue;
        const bool presenceOnly = listed(option.name, std::begin(kPresenceOnly), std::end(kPresenceOnly));
        hash.addData(option.name.toUtf8() + '=' + (presenceOnly ? QByteArray() : option.value.toUtf8())
                     + '\0');
    }
    const qint64 entries = list.entries();
    list.keepEntries(entries * options.shardPart / options.shards,
                     entries * (options.shardPart + 1) / options.shards);
    return hash.result().toHex();
}

void removeEarlierPartRecord(const Options &options, digitprep::RunContext &context)
{
    if (options.shards == 0)
        return;
    const QString record = shardRecordPath(options.settings.dataFile);
    if (!digitprep::removeWriteTarget(record, context.written()))
        throw digitprep::writeError(record, digitprep::systemReason(errno));
}

ExitStatus finishPart(const Options &options, const QByteArray &fingerprint, ExitStatus status,
                      digitprep::RunContext &context, const std::function<void(const QString &)> &say)
{
    if (options.shards == 0)
        return status;
    const QString &dataFile = options.settings.dataFile;
    const QString &testFile = options.settings.testDataFile;
    try {
        if (status != kFailed && !QFile::exists(dataFile)) {
            digitprep::replaceFile(dataFile, QByteArray(), context.written());
            say(QStringLiteral("%1 wrote no sample line; its data file %2 is empty")
                    .arg(partName(options), dataFile));
        }
        ShardRecord record;
        record.part = options.shardPart;
        record.parts = options.shards;
        record.fingerprint = fingerprint;
        record.status = status;
        // A failed part is never joined, so its files are not read back.
        if (status != kFailed) {
            const FileDigest data = digestFile(dataFile);
            record.dataLines = data.lines;
            record.dataDigest = data.sha256;
        }
        if (!testFile.isEmpty()) {
            if (status != kFailed) {
                const FileDigest test = digestFile(testFile);
                record.testLines = test.lines;
                record.testDigest = test.sha256;
            }
            record.testOutput = pathForRecord(dataFile, testFile);
        }
        record.samples = record.dataLines + record.testLines;
        record.manifest = pathForRecord(dataFile, options.manifestPath);
        record.npyPrefix = pathForRecord(dataFile, options.npyPrefix);
        saveShardRecord(dataFile, record, context.written());
        context.finish();
    } catch (const digitprep::Error &error) {
        say(error.message());
        return kFailed;
    }
    return status;
}
