#pragma once

#include "plan/runrecords.h"

#include "output/datasetsheet.h"
#include "output/manifest.h"
#include "output/report.h"
#include "quality/datasetaudit.h"

#include <QString>

// --flags and --report: a record of every sample written, flagged once the run is over, for
// the manifest's late columns, the sheet's frames, the report and the health line.
class FlagsRecord : public RunRecord
{
public:
    // reportPath empty for no report; the neighbours are looked for on threads threads, or on
    // every processor the process may use for 0.
    FlagsRecord(const QString &reportPath, int threads) : reportPath_(reportPath), threads_(threads) {}

    QList<PlannedOutput> outputs(const digitprep::RunList &list) const override;
    Saved saved() const override { return Saved::AfterTheRun; }
    void start(const digitprep::RunList &list, digitprep::WrittenFiles &written) override;
    void add(const digitprep::RunItem &item, const digitprep::BitmapOutcome &outcome) override;
    // Writes the report, if asked for.
    void save(digitprep::WrittenFiles &written) override;
    QStringList closingLines() override;

    // The columns flags, duplicate_of, suggested and agreement of the manifest.
    digitprep::LateColumns manifestColumns();
    // Frames the flagged samples' cells on sheet, a row per folder of the run.
    void markSheet(digitprep::DataSetSheet &sheet);
    // The samples' records, flagged once the record is saved.
    const digitprep::DataSetAudit &audit() const { return audit_; }

private:
    // Flags the samples, once, whoever asks first.
    void analyse();

    const QString reportPath_;
    const int threads_;
    digitprep::RunList list_;
    digitprep::DataSetAudit audit_;
    digitprep::RunTally tally_;
    bool analysed_ = false;
};
