/*
 * Collects a quality record for each sample during a run and, once the run is over, flags them and
 * hands the result to the report, the closing lines, the manifest and the sheet. start() keeps the
 * run's list, add() fills the tally and the audit, and every reader of the flags calls analyse()
 * first. The analysis runs just once, so all samples must be added before the first of those
 * calls.
 */
#include "plan/flagsrecord.h"

#include "run/runworkers.h"

using digitprep::BitmapOutcome;

QList<PlannedOutput> FlagsRecord::outputs(const digitprep::RunList &) const
{
    if (reportPath_.isEmpty())
        return {};
    return {{QStringLiteral("--report"), reportPath_}};
}

void FlagsRecord::start(const digitprep::RunList &list, digitprep::WrittenFiles &)
{
    list_ = list;
    // At most one sample a bitmap.
    audit_.reserve(std::size_t(list.size()));
}

void FlagsRecord::add(const digitprep::RunItem &item, const BitmapOutcome &outcome)
{
    // The tally counts every bitmap, but a bitmap without a sample adds no record, so a record's
    // position can differ from its bitmap's place in the list.
    tally_.add(QLatin1String(digitprep::statusText(outcome.status)), item.label);
    if (outcome.sample)
        audit_.add(digitprep::qualityRecord(*outcome.sample, item.label, item.index, outcome.line,
                                            digitprep::groupId(item.group)));
}

void FlagsRecord::analyse()
{
    if (analysed_)
        return;
    analysed_ = true;
    audit_.analyse(threads_ > 0 ? threads_ : digitprep::availableProcessors());
}

void FlagsRecord::save(digitprep::WrittenFiles &written)
{
    // Done even when no report is wanted, so that audit() holds flagged records after saving.
    analyse();
    if (reportPath_.isEmpty())
        return;
    const digitprep::RunList &list = list_;
    // Records carry just an item number; the report gets the source and folder for it from the
    // list through this function.
    digitprep::DataSetReport(audit_, tally_, [&list](std::uint32_t item) {
        const digitprep::RunItem found = list.at(item);
        return digitprep::ReportSource{found.source, found.folder};
    }).save(reportPath_, written);
}

QStringList FlagsRecord::closingLines()
{
    analyse();
    const std::array<qint64, digitprep::qualityflag::kCount> counts = audit_.flagCounts();
    QStringList flagged;
    for (int index = 0; index < digitprep::qualityflag::kCount; ++index)
        if (counts[std::size_t(index)] > 0)
            flagged.append(QStringLiteral("%1 %2")
                               .arg(counts[std::size_t(index)])
                               .arg(QLatin1String(digitprep::qualityflag::word(index))));
    return {digitprep::healthLine(audit_.health()),
            QStringLiteral("flags: ")
                + (flagged.isEmpty() ? QStringLiteral("none") : flagged.join(QStringLiteral(", ")))};
}

digitprep::LateColumns FlagsRecord::manifestColumns()
{
    // The flags must be ready before the function is returned, since it reads the audit at each
    // call. It captures this, so the FlagsRecord has to outlive the columns.
    analyse();
    return {{"flags", "duplicate_of", "suggested", "agreement"}, [this](qint64 sample) {
                const std::vector<digitprep::QualityRecord> &records = audit_.records();
                // A row without a sample still gets four empty fields, each with its leading
                // comma, which keeps the manifest's columns aligned.
                if (sample < 0 || sample >= qint64(records.size()))
                    return QByteArray(",,,,");
                const digitprep::QualityRecord &record = records[std::size_t(sample)];
                const std::uint32_t original = audit_.duplicateOf(std::size_t(sample));
                // The suggested label and its agreement are written for suspect or swapped samples
                // alone; for others both fields stay empty.
                const bool suspected =
                    record.flags & (digitprep::qualityflag::kSuspect | digitprep::qualityflag::kSwapped);
                return ',' + digitprep::qualityflag::words(record.flags).toLatin1() + ','
                       + (original != digitprep::kNoRecord
                              ? QByteArray::number(digitprep::sampleNumber(original))
                              : QByteArray())
                       + ',' + (suspected ? QByteArray::number(record.suggested) : QByteArray()) + ','
                       + (suspected ? digitprep::agreementText(record).toLatin1() : QByteArray());
            }};
}

void FlagsRecord::markSheet(digitprep::DataSetSheet &sheet)
{
    analyse();
    for (const digitprep::QualityRecord &record : audit_.records()) {
        if (record.flags == 0)
            continue;
        sheet.markItem(list_.at(record.item).index, record.flags);
    }
}
