#include "quality/datasetaudit.h"

#include "base/counted.h"

#include <algorithm>
#include <QStringList>

#include <numeric>
#include <tuple>

namespace digitprep {

namespace {

// Whether votes out of cast reach at least need out of kNeighbours (or at most, for atMost).
bool reaches(int votes, int cast, int need)
{
    return votes * kNeighbours >= need * cast;
}
bool withinShare(int votes, int cast, int most)
{
    return votes * kNeighbours <= most * cast;
}

bool isSuspect(const QualityRecord &record)
{
    return record.suggested != kNoDigit && record.votesCast >= kLeastVotes
           && reaches(record.suggestedVotes, record.votesCast, kSuspectVotes)
           && withinShare(record.ownVotes, record.votesCast, kSuspectOwnVotes);
}

bool mayBeSwapped(const QualityRecord &record)
{
    return record.suggested != kNoDigit && record.votesCast >= kLeastVotes
           && reaches(record.suggestedVotes, record.votesCast, kSwapVotes)
           && withinShare(record.ownVotes, record.votesCast, kSwapOwnVotes);
}

} // namespace

void DataSetAudit::analyse(int threads)
{
    findDuplicates();
    const NeighbourSearch search = searchNeighbours(records_, threads);
    for (QualityRecord &record : records_)
        if (isSuspect(record))
            record.flags |= qualityflag::kSuspect;
    findSwappedPairs();

    health_.samples = search.samples;
    health_.confusion = search.confusion;
    health_.correct = 0;
    for (std::size_t digit = 0; digit < 10; ++digit)
        health_.correct += search.confusion[digit][digit];
    health_.compared = search.compared;
    health_.bounded = search.bounded;
    health_.available = health_.groups > 1 && search.samples > 0;
}

void DataSetAudit::findDuplicates()
{
    duplicateOf_.assign(records_.size(), kNoRecord);
    // The records with a drawing and a hash, by hash and then in run order, so that each copy
    // meets the earliest of its picture first.
    std::vector<std::uint32_t> order;
    for (std::size_t index = 0; index < records_.size(); ++index)
        if (records_[index].pictureHash != 0 && !(records_[index].flags & qualityflag::kNoDrawing))
            order.push_back(std::uint32_t(index));
    std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
        return records_[a].pictureHash != records_[b].pictureHash
                   ? records_[a].pictureHash < records_[b].pictureHash
                   : a < b;
    });
    for (std::size_t begin = 0; begin < order.size();) {
        std::size_t end = begin + 1;
        while (end < order.size() && records_[order[end]].pictureHash == records_[order[begin]].pictureHash)
            ++end;
        // Equal hashes of different grids are a collision, not a copy.
        for (std::size_t later = begin + 1; later < end; ++later) {
            QualityRecord &copy = records_[order[later]];
            for (std::size_t earlier = begin; earlier < later; ++earlier) {
                if (records_[order[earlier]].cells != copy.cells || duplicateOf_[order[earlier]] != kNoRecord)
                    continue;
                duplicateOf_[order[later]] = order[earlier];
                copy.flags |= qualityflag::kDuplicate;
                break;
            }
        }
        begin = end;
    }
}

void DataSetAudit::findSwappedPairs()
{
    std::vector<std::uint32_t> order;
    for (std::size_t index = 0; index < records_.size(); ++index)
        if (!(records_[index].flags & qualityflag::kNoDrawing))
            order.push_back(std::uint32_t(index));
    // By group, then by label and suggested digit, then in run order: a group's samples of digit
    // a voted b sit together, and are paired in run order with those of b voted a.
    const auto key = [this](std::uint32_t index) {
        const QualityRecord &record = records_[index];
        const bool candidate = mayBeSwapped(record);
        return std::make_tuple(record.group, candidate ? int(record.label) : 16,
                               candidate ? int(record.suggested) : 16, index);
    };
    std::sort(order.begin(), order.end(),
              [&key](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
    health_.groups = 0;
    for (std::size_t begin = 0; begin < order.size();) {
        const std::uint32_t group = records_[order[begin]].group;
        std::size_t end = begin;
        while (end < order.size() && records_[order[end]].group == group)
            ++end;
        ++health_.groups;
        // Where each (label, suggested) run of this group starts, for the candidates.
        std::array<std::array<std::size_t, 10>, 10> first;
        std::array<std::array<std::size_t, 10>, 10> count{};
        for (std::size_t at = begin; at < end; ++at) {
            const QualityRecord &record = records_[order[at]];
            if (!mayBeSwapped(record))
                break;
            if (count[record.label][record.suggested]++ == 0)
                first[record.label][record.suggested] = at;
        }
        for (std::size_t a = 0; a < 10; ++a) {
            for (std::size_t b = a + 1; b < 10; ++b) {
                const std::size_t pairs = std::min(count[a][b], count[b][a]);
                for (std::size_t pair = 0; pair < pairs; ++pair) {
                    records_[order[first[a][b] + pair]].flags |= qualityflag::kSwapped;
                    records_[order[first[b][a] + pair]].flags |= qualityflag::kSwapped;
                }
            }
        }
        begin = end;
    }
}

std::array<qint64, qualityflag::kCount> DataSetAudit::flagCounts() const
{
    std::array<qint64, qualityflag::kCount> counts{};
    for (const QualityRecord &record : records_)
        for (int index = 0; index < qualityflag::kCount; ++index)
            counts[std::size_t(index)] += (record.flags >> index) & 1u;
    return counts;
}

QString agreementText(const QualityRecord &record)
{
    if (record.suggested == kNoDigit || record.votesCast == 0)
        return QString();
    return QString::number(double(record.suggestedVotes) / double(record.votesCast), 'g', 3);
}

QString healthLine(const SetHealth &health)
{
    if (!health.available)
        return QStringLiteral("health: unavailable, the set has %1 group%2 with a drawing and the "
                              "nearest-neighbour figure needs two or more")
            .arg(health.groups)
            .arg(health.groups == 1 ? QString() : QStringLiteral("s"));
    // The three commonest mistakes, "4 as 9 (12)": 12 fours whose nearest grid was a 9.
    std::vector<std::pair<qint64, int>> mistakes;
    for (int label = 0; label < 10; ++label)
        for (int answer = 0; answer < 10; ++answer)
            if (answer != label && health.confusion[std::size_t(label)][std::size_t(answer)] > 0)
                mistakes.push_back(
                    {-health.confusion[std::size_t(label)][std::size_t(answer)], label * 10 + answer});
    std::sort(mistakes.begin(), mistakes.end());
    QStringList worst;
    for (std::size_t index = 0; index < std::min<std::size_t>(3, mistakes.size()); ++index)
        worst.append(QStringLiteral("%1 as %2 (%3)")
                         .arg(mistakes[index].second / 10)
                         .arg(mistakes[index].second % 10)
                         .arg(-mistakes[index].first));
    QString line = QStringLiteral("health: 1-NN accuracy across groups %1 % (%2 of %3, %4%5)")
                       .arg(100.0 * health.accuracy(), 0, 'f', 1)
                       .arg(health.correct)
                       .arg(counted(health.samples, "sample", "samples"),
                            counted(health.groups, "group", "groups"),
                            health.bounded ? QStringLiteral(", each compared with %1")
                                                 .arg(counted(health.compared, "sample", "samples"))
                                           : QString());
    if (!worst.isEmpty())
        line += QStringLiteral("; most confused: ") + worst.join(QStringLiteral(", "));
    return line;
}

} // namespace digitprep
