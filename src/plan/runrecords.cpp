#include "plan/runrecords.h"

#include "plan/flagsrecord.h"
#include "plan/options.h"

#include "output/datasetsettings.h"
#include "output/datasetsheet.h"
#include "output/filereplace.h"
#include "output/manifest.h"
#include "output/npyfile.h"

#include <optional>

namespace {

using digitprep::BitmapOutcome;
using digitprep::RunItem;
using digitprep::RunList;
using digitprep::WrittenFiles;

// --manifest: a row per bitmap looked at.
class ManifestRecord : public RunRecord
{
public:
    // With flags, the samples' flags are added as late columns.
    ManifestRecord(const QString &path, FlagsRecord *flags) : path_(path), flags_(flags) {}

    QList<PlannedOutput> outputs(const RunList &) const override
    {
        return {{QStringLiteral("--manifest"), path_}};
    }

    void add(const RunItem &item, const BitmapOutcome &outcome) override
    {
        digitprep::ManifestRow row;
        row.line = outcome.line;
        row.sample = outcome.number;
        row.group = item.group;
        if (outcome.sample)
            row.set = outcome.heldOut ? QStringLiteral("test") : QStringLiteral("train");
        row.folder = item.folder;
        row.digit = item.label;
        row.file = item.source;
        row.status = outcome.status;
        row.reason = outcome.reason;
        if (outcome.sample) {
            row.inkThreshold = outcome.sample->inkThreshold;
            row.bounds = outcome.sample->bounds;
        }
        manifest_->add(row);
    }

    void start(const RunList &, WrittenFiles &written) override { manifest_.emplace(path_, written); }
    void save(WrittenFiles &) override
    {
        manifest_->save(flags_ ? flags_->manifestColumns() : digitprep::LateColumns());
    }

private:
    const QString path_;
    FlagsRecord *const flags_;
    std::optional<digitprep::RunManifest> manifest_;
};

// With --manifest, the settings that shaped the samples, in a file beside it.
class SettingsRecord : public RunRecord
{
public:
    SettingsRecord(const QString &manifestPath, const digitprep::SampleSettings &settings)
        : path_(digitprep::dataSetSettingsPath(manifestPath)), settings_(settings)
    {
    }

    QList<PlannedOutput> outputs(const RunList &) const override
    {
        return {{QStringLiteral("--manifest"), path_}};
    }

    void add(const RunItem &, const BitmapOutcome &) override {}

    void save(WrittenFiles &written) override
    {
        digitprep::saveDataSetSettings(path_, QStringLiteral("digitprep-batch " DIGITPREP_VERSION), settings_,
                                       written);
    }

private:
    const QString path_;
    const digitprep::SampleSettings settings_;
};

// --npy: every processed digit's grid and label, of the data file's samples or, in PREFIX-test,
// of the held-out file's.
class NpyRecord : public RunRecord
{
public:
    NpyRecord(const QString &prefix, int cells, bool heldOut)
        : prefix_(prefix), cells_(cells), heldOut_(heldOut)
    {
    }

    QList<PlannedOutput> outputs(const RunList &) const override
    {
        return {{QStringLiteral("--npy"), digitprep::npyDataPath(prefix_)},
                {QStringLiteral("--npy"), digitprep::npyLabelPath(prefix_)}};
    }

    void add(const RunItem &item, const BitmapOutcome &outcome) override
    {
        if (outcome.sample && outcome.heldOut == heldOut_)
            samples_->add(*outcome.sample, item.label);
    }

    void start(const RunList &, WrittenFiles &written) override
    {
        samples_.emplace(prefix_, written, cells_);
    }
    void save(WrittenFiles &) override { samples_->save(); }

private:
    const QString prefix_;
    const int cells_;
    const bool heldOut_;
    std::optional<digitprep::NpySamples> samples_;
};

// --sheet: every processed digit's grid, a row per folder of digits and rows of ten samples of
// each class folder; written once every folder is done.
class SheetRecord : public RunRecord
{
public:
    // With flags, the flagged samples' cells are framed.
    SheetRecord(const QString &path, FlagsRecord *flags) : path_(path), flags_(flags) {}

    QList<PlannedOutput> outputs(const RunList &list) const override
    {
        // The rows of class folders depend on how many of their files are read: every page
        // name that the most rows or a single page would give is checked.
        QStringList paths = digitprep::DataSetSheet::pagePaths(path_, list.sheetRows());
        if (paths.size() > 1)
            paths.prepend(path_);
        QList<PlannedOutput> pages;
        for (const QString &page : paths)
            pages.append({QStringLiteral("--sheet"), page});
        return pages;
    }

    Saved saved() const override { return Saved::AfterTheRun; }

    void add(const RunItem &item, const BitmapOutcome &outcome) override
    {
        if (!item.inClassFolder) {
            if (item.folderIndex != rowFolder_)
                sheet_->beginFolder(item.folder, item.folderIndex + 1);
            rowFolder_ = item.folderIndex;
            if (outcome.sample)
                sheet_->addDigit(item.label, *outcome.sample, item.index);
            return;
        }
        if (!outcome.sample)
            return;
        if (item.folderIndex != rowFolder_ || rowCells_ == digitprep::DataSetSheet::kDigits) {
            sheet_->beginSamples(outcome.number, item.folder);
            rowCells_ = 0;
        }
        rowFolder_ = item.folderIndex;
        sheet_->addDigit(rowCells_++, *outcome.sample, item.index);
    }

    void start(const RunList &, WrittenFiles &written) override { sheet_.emplace(path_, written); }
    void save(WrittenFiles &written) override
    {
        if (flags_)
            flags_->markSheet(*sheet_);
        sheet_->save(written);
        // Its rows' scratch file goes as soon as the pages are in place.
        sheet_.reset();
    }

private:
    const QString path_;
    FlagsRecord *const flags_;
    std::optional<digitprep::DataSetSheet> sheet_;
    // The folder of the row begun last, and for a class folder's row its cells filled.
    qint64 rowFolder_ = -1;
    int rowCells_ = 0;
};

} // namespace


void RunRecord::start(const RunList &, WrittenFiles &) {}

QStringList RunRecord::closingLines()
{
    return {};
}

RunRecords::RunRecords(const Options &options)
{
    // The flags, which the sheet and the manifest take up, are saved after them: the report
    // comes last.
    auto flags = options.flags ? std::make_unique<FlagsRecord>(options.reportPath, options.jobs) : nullptr;
    // The order of the checks before the run, whose first problem is the one reported.
    if (!options.sheetPath.isEmpty())
        records_.push_back(std::make_unique<SheetRecord>(options.sheetPath, flags.get()));
    if (!options.manifestPath.isEmpty()) {
        records_.push_back(std::make_unique<ManifestRecord>(options.manifestPath, flags.get()));
        records_.push_back(std::make_unique<SettingsRecord>(options.manifestPath, options.settings.sample));
    }
    if (!options.npyPrefix.isEmpty()) {
        const int cells = options.settings.sample.shape.cells;
        records_.push_back(std::make_unique<NpyRecord>(options.npyPrefix, cells, false));
        if (!options.settings.testDataFile.isEmpty())
            records_.push_back(
                std::make_unique<NpyRecord>(digitprep::npyHeldOutPrefix(options.npyPrefix), cells, true));
    }
    if (flags) {
        flags_ = flags.get();
        records_.push_back(std::move(flags));
    }
}

const digitprep::DataSetAudit *RunRecords::audit() const
{
    return flags_ ? &flags_->audit() : nullptr;
}

QList<PlannedOutput> RunRecords::outputs(const RunList &list) const
{
    QList<PlannedOutput> outputs;
    for (const auto &record : records_)
        outputs += record->outputs(list);
    return outputs;
}

void RunRecords::start(const RunList &list, WrittenFiles &written)
{
    for (const auto &record : records_)
        if (record->saved() == RunRecord::Saved::WithTheLines)
            for (const PlannedOutput &output : record->outputs(list))
                digitprep::removeWriteTarget(output.path, written);
    for (const auto &record : records_)
        record->start(list, written);
}

void RunRecords::add(const RunItem &item, const BitmapOutcome &outcome)
{
    for (const auto &record : records_)
        record->add(item, outcome);
}

void RunRecords::save(RunRecord::Saved moment, WrittenFiles &written)
{
    for (const auto &record : records_)
        if (record->saved() == moment)
            record->save(written);
}

QStringList RunRecords::closingLines()
{
    QStringList lines;
    for (const auto &record : records_)
        lines += record->closingLines();
    return lines;
}

void RecordingHost::bitmapDone(const RunItem &item, const BitmapOutcome &outcome)
{
    host_.bitmapDone(item, outcome);
    records_.add(item, outcome);
}
