#pragma once

#include "quality/qualityrecord.h"
#include "run/runlist.h"

#include <QAbstractListModel>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

// One written sample as the view shows it: its 16 x 16 grid packed, where it came from and its
// flags, in 48 bytes, so 200,000 samples take under 10 MB.
struct SampleEntry
{
    digitprep::PackedGrid cells{};
    std::uint32_t item = 0;   // its place in the run's list of bitmaps, from 0
    std::uint32_t number = 0; // its place among the samples written, from 1
    std::uint32_t line = 0;   // its line in the data file, from 1
    std::uint8_t label = 0;
    std::uint8_t flags = 0; // digitprep::qualityflag bits
};

// The samples of one run in run order, those with any of the filter's flags shown (all without a
// filter). A row's display text is its number, its tool tip the file and flags; the delegate
// paints the entry itself (entry()).
class SampleModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    // Forgets every sample, for a run to come.
    void clear();
    // The run's list of bitmaps, which names the samples' files.
    void setList(const digitprep::RunList &list) { list_ = list; }
    void append(const std::vector<SampleEntry> &entries);
    // Takes the flags an audit of the whole set found, by item, in place of the samples' own.
    void takeFlags(const std::vector<std::pair<std::uint32_t, std::uint8_t>> &flagsByItem);

    // Shows only the samples that carry any of flags; 0 shows every sample.
    void setFilter(std::uint8_t flags);
    std::uint8_t filter() const { return filter_; }

    // Every sample, shown or not, and how many carry each flag (qualityflag order).
    qint64 samples() const { return qint64(entries_.size()); }
    qint64 flagged(int index) const { return flagCounts_[std::size_t(index)]; }

    // The shown row's sample, and its item of the run's list.
    const SampleEntry &entry(int row) const { return entries_[shown_[std::size_t(row)]]; }
    digitprep::RunItem item(int row) const { return list_.at(entry(row).item); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    bool passes(const SampleEntry &entry) const { return filter_ == 0 || (entry.flags & filter_) != 0; }
    void count(const SampleEntry &entry, int step);
    void showFiltered();

    digitprep::RunList list_;
    std::vector<SampleEntry> entries_;
    // The indexes into entries_ of the rows shown.
    std::vector<std::uint32_t> shown_;
    std::uint8_t filter_ = 0;
    std::array<qint64, digitprep::qualityflag::kCount> flagCounts_{};
};
