#pragma once

#include "plan/exitstatus.h"

#include <QByteArray>
#include <QString>

#include <functional>

struct Options;

namespace digitprep {
class RunContext;
class RunList;
} // namespace digitprep

// With --shard I/N, keeps the part of list the run takes: its entries floor(I x M / N) up to
// floor((I + 1) x M / N) of M (RunList::entries). Returns the fingerprint of the whole list and
// of the options that shape the outputs, which every part of one sharded run shares.
QByteArray keepShard(const Options &options, digitprep::RunList &list);

// Removes the record an earlier part left beside the data file, so that a part killed before it
// ends leaves none. Throws Error "cannot write PATH: REASON" when it cannot be removed.
void removeEarlierPartRecord(const Options &options, digitprep::RunContext &context);

// Once the part has run with status: its data file made empty when the part wrote no line (told
// to say), then its record written beside it. Returns the status, or kFailed when a file could
// not be read back or written (the error's message told to say).
ExitStatus finishPart(const Options &options, const QByteArray &fingerprint, ExitStatus status,
                      digitprep::RunContext &context, const std::function<void(const QString &)> &say);
