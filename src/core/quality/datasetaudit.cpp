#include "quality/datasetaudit.h"

#include "base/counted.h"

#include <algorithm>
#include <QStringList>

#include <numeric>
#include <tuple>

namespace digitprep {

namespace {

// Whether votes out of cast are at least the share need / of, or at most most / of: a set with
// fewer neighbours than asked for casts fewer votes.
bool reachesOf(int votes, int cast, int need, int of = kPairNeighbours)
{
    return votes * of >= need * cast;
}
bool withinOf(int votes, int cast, int most, int of = kPairNeighbours)
{
    return votes * of <= most * cast;
}
bool reaches(int votes, int cast, int need)
{
    return reachesOf(votes, cast, need, kNeighbours);
}
bool withinShare(int votes, int cast, int most)
{
    return withinOf(votes, cast, most, kNeighbours);
}

bool isSuspect(const QualityRecord &record)
{
    return record.suggested != kNoDigit && record.votesCast >= kLeastVotes
           && reaches(record.suggestedVotes, record.votesCast, kSuspectVotes)
           && withinShare(record.ownVotes, record.votesCast, kSuspectOwnVotes);
}

// Whether record's own label is weak enough among its ten votes for it to be one of a swapped
// pair: it is then asked again of more neighbours.
bool mayBeSwapped(const QualityRecord &record)
{
    return record.votesCast >= kLeastVotes && withinShare(record.ownVotes, record.votesCast, kPairOwnVotes);
}

} // namespace

void DataSetAudit::analyse(int threads)
{
    findDuplicates();
    const NeighbourSearch search = searchNeighbours(records_, threads, exhaustiveSamples_);
    for (QualityRecord &record : records_)
        if (isSuspect(record))
            record.flags |= qualityflag::kSuspect;
    findSwappedPairs(threads);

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
    order.reserve(records_.size());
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

void DataSetAudit::findSwappedPairs(int threads)
{
    // The records with a drawing by group, in run order within it; the groups are counted on
    // the way.
    std::vector<std::uint32_t> order;
    order.reserve(records_.size());
    for (std::size_t index = 0; index < records_.size(); ++index)
        if (!(records_[index].flags & qualityflag::kNoDrawing))
            order.push_back(std::uint32_t(index));
    // Sorted in place: a stable sort would take a buffer of its own.
    std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
        return records_[a].group != records_[b].group ? records_[a].group < records_[b].group : a < b;
    });
    // The candidates of groups that have two or more, asked again of more neighbours.
    std::vector<std::uint32_t> candidates;
    health_.groups = 0;
    for (std::size_t begin = 0; begin < order.size();) {
        std::size_t end = begin;
        while (end < order.size() && records_[order[end]].group == records_[order[begin]].group)
            ++end;
        ++health_.groups;
        const std::size_t before = candidates.size();
        for (std::size_t at = begin; at < end; ++at)
            if (mayBeSwapped(records_[order[at]]))
                candidates.push_back(order[at]);
        if (candidates.size() - before < 2)
            candidates.resize(before);
        begin = end;
    }
    if (candidates.empty())
        return;
    const std::vector<Votes> votes =
        neighbourVotes(records_, candidates, kPairNeighbours, threads, exhaustiveSamples_);
    std::vector<bool> paired(candidates.size(), false);
    for (std::size_t begin = 0; begin < candidates.size();) {
        std::size_t end = begin;
        while (end < candidates.size()
               && records_[candidates[end]].group == records_[candidates[begin]].group)
            ++end;
        pairWithin(candidates, votes, begin, end, paired);
        begin = end;
    }
}

void DataSetAudit::pairWithin(const std::vector<std::uint32_t> &candidates, const std::vector<Votes> &votes,
                              std::size_t begin, std::size_t end, std::vector<bool> &paired)
{
    // Each pair that qualifies, strongest first (the most votes for each other), then in run
    // order, so that a sample is paired once and the same way whatever the threads.
    struct Pair
    {
        int strength;
        std::size_t first;
        std::size_t second;
    };
    std::vector<Pair> pairs;
    for (std::size_t first = begin; first < end; ++first) {
        const int a = records_[candidates[first]].label;
        const Votes &mine = votes[first];
        const int cast = std::accumulate(mine.begin(), mine.end(), 0);
        for (std::size_t second = first + 1; second < end; ++second) {
            const int b = records_[candidates[second]].label;
            const Votes &theirs = votes[second];
            const int theirCast = std::accumulate(theirs.begin(), theirs.end(), 0);
            if (a == b || !reachesOf(mine[b], cast, kPairVotes)
                || !reachesOf(theirs[a], theirCast, kPairVotes) || !withinOf(mine[a], cast, kPairOwnVotes)
                || !withinOf(theirs[b], theirCast, kPairOwnVotes))
                continue;
            pairs.push_back({mine[b] + theirs[a], first, second});
        }
    }
    std::sort(pairs.begin(), pairs.end(), [](const Pair &x, const Pair &y) {
        return x.strength != y.strength
                   ? x.strength > y.strength
                   : std::make_pair(x.first, x.second) < std::make_pair(y.first, y.second);
    });
    for (const Pair &pair : pairs) {
        if (paired[pair.first] || paired[pair.second])
            continue;
        paired[pair.first] = paired[pair.second] = true;
        markSwapped(candidates[pair.first], votes[pair.first], records_[candidates[pair.second]].label);
        markSwapped(candidates[pair.second], votes[pair.second], records_[candidates[pair.first]].label);
    }
}

void DataSetAudit::markSwapped(std::uint32_t index, const Votes &votes, int partnerLabel)
{
    QualityRecord &record = records_[index];
    record.flags |= qualityflag::kSwapped;
    // Its suggestion is its partner's digit, with the share of the larger vote.
    record.suggested = std::uint8_t(partnerLabel);
    record.suggestedVotes = votes[std::size_t(partnerLabel)];
    record.ownVotes = votes[record.label];
    record.votesCast = std::uint16_t(std::accumulate(votes.begin(), votes.end(), 0));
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
