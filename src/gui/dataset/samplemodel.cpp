/*
 * Keeps a run's samples in entries_ and the positions of those that pass the filter in shown_, so
 * a view's row leads through shown_ to its entry. append() adds to both, while a new filter or new
 * flags rebuild shown_ from entries_. flagCounts_ covers hidden samples too and follows changes of
 * flags through count().
 */
#include "samplemodel.h"

#include <QDir>

#include <algorithm>

using digitprep::qualityflag::kCount;

// The filter is kept, so the next run's samples are sifted by it from the first append().
void SampleModel::clear()
{
    beginResetModel();
    list_ = digitprep::RunList();
    entries_.clear();
    entries_.shrink_to_fit();
    shown_.clear();
    shown_.shrink_to_fit();
    flagCounts_.fill(0);
    endResetModel();
}

void SampleModel::count(const SampleEntry &entry, int step)
{
    for (int index = 0; index < kCount; ++index)
        if (entry.flags & (1u << index))
            flagCounts_[std::size_t(index)] += step;
}

void SampleModel::append(const std::vector<SampleEntry> &entries)
{
    std::vector<std::uint32_t> rows;
    for (const SampleEntry &entry : entries) {
        if (passes(entry))
            rows.push_back(std::uint32_t(entries_.size()));
        entries_.push_back(entry);
        count(entry, 1);
    }
    // A batch that is wholly filtered out is stored and counted, but there is no row range to
    // announce.
    if (rows.empty())
        return;
    // The range must be announced before shown_ grows, hence the rows gathered beforehand: with 5
    // rows shown and 2 new ones passing, it is 5 to 6.
    const int first = int(shown_.size());
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    shown_.insert(shown_.end(), rows.begin(), rows.end());
    endInsertRows();
}

void SampleModel::takeFlags(const std::vector<std::pair<std::uint32_t, std::uint8_t>> &flagsByItem)
{
    // Both are in run order; each sample is still found by its item, which a gap in either
    // cannot then shift.
    for (const auto &[item, flags] : flagsByItem) {
        // The binary search relies on entries_ ascending by item, so batches must be appended in
        // run order.
        const auto found = std::lower_bound(entries_.begin(), entries_.end(), item,
                                            [](const SampleEntry &entry, std::uint32_t wanted) {
                                                return entry.item < wanted;
                                            });
        if (found == entries_.end() || found->item != item)
            continue;
        // The old flags leave the counts before they are overwritten, or the totals would drift.
        count(*found, -1);
        found->flags = flags;
        count(*found, 1);
    }
    showFiltered();
}

void SampleModel::setFilter(std::uint8_t flags)
{
    if (flags == filter_)
        return;
    filter_ = flags;
    showFiltered();
}

void SampleModel::showFiltered()
{
    beginResetModel();
    shown_.clear();
    for (std::size_t index = 0; index < entries_.size(); ++index)
        if (passes(entries_[index]))
            shown_.push_back(std::uint32_t(index));
    endResetModel();
}

int SampleModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(shown_.size());
}

QVariant SampleModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const SampleEntry &shown = entry(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return QString::number(shown.number);
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole: {
        const QString flags = digitprep::qualityflag::words(shown.flags);
        return QStringLiteral("sample %1, digit %2, %3%4")
            .arg(shown.number)
            .arg(shown.label)
            .arg(QDir::toNativeSeparators(list_.at(shown.item).source),
                 flags.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(flags));
    }
    default:
        return {};
    }
}
