#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace digitprep {
class WrittenFiles;
}

// What one part of a sharded run says of itself, kept beside its data file (DATA.shard), so that a
// join can tell that its parts come from one list and one set of options, that none is missing or
// repeated, and that each finished. A part writes it last, once its other files are in place; an
// earlier record is removed when the part starts, so a part that was killed has none.
struct ShardRecord
{
    int part = 0;
    int parts = 1;
    // SHA-256 (hex) of the whole run list's entries and the options that shape the outputs.
    QByteArray fingerprint;
    // The part's exit status: 0, 3 (bitmaps missing or left out) or 1.
    int status = 0;
    qint64 dataLines = 0;
    qint64 testLines = 0;
    // SHA-256 (hex) of the data file and of the held-out file as the part left them.
    QByteArray dataDigest;
    QByteArray testDigest;
    qint64 samples = 0;
    // The part's other outputs, relative to the record's folder; empty when it wrote none.
    QString manifest;
    QString npyPrefix;
    QString testOutput;
};

// A part's file as read through: its lines (line ends) and the SHA-256 (hex) of its bytes.
struct FileDigest
{
    qint64 lines = 0;
    QByteArray sha256;
};

// Reads the file at path through, block by block, handing each block to consume when given.
// Throws Error "cannot read PATH: REASON".
FileDigest digestFile(const QString &path, const std::function<void(const QByteArray &)> &consume = {});

// DATA_FILE.shard.
QString shardRecordPath(const QString &dataFile);

// Replaces the record of the part whose data file is dataFile. Throws Error "cannot write PATH:
// REASON".
void saveShardRecord(const QString &dataFile, const ShardRecord &record, digitprep::WrittenFiles &written);

// The record beside dataFile. Throws Error "cannot read PATH: REASON", REASON "the part did not
// finish (no record beside its data file)" when there is none, "not a part's record" when it
// cannot be parsed.
ShardRecord readShardRecord(const QString &dataFile);

// A path the record names, taken from the record's folder (that of dataFile); empty stays empty.
QString recordedPath(const QString &dataFile, const QString &relative);

// path as the record of the part whose data file is dataFile names it: relative to that folder.
QString pathForRecord(const QString &dataFile, const QString &path);
