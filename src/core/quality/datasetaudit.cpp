#include "quality/datasetaudit.h"

#include "base/counted.h"

#include <QStringList>

#include <algorithm>
#include <numeric>

namespace digitprep {

namespace {

// A copy is compared with at most this many different grids of its hash, so that pictures made
// to share a hash cost no more than that; past them a copy goes unflagged rather than wrongly.
constexpr std::size_t kMostGridsPerHash = 16;

// The candidates of swapped pairs whose votes are counted at once, whole groups at a time.
constexpr std::size_t kCandidatesAtOnce = 65536;

// Whether votes out of cast are at least the share need / of, or at most most / of: a set with
// fewer neighbours than asked for casts fewer votes.
bool atLeast(int votes, int cast, int need, int of)
{
    return votes * of >= need * cast;
}
bool atMost(int votes, int cast, int most, int of)
{
    return votes * of <= most * cast;
}

bool isSuspect(const QualityRecord &record)
{
    return record.suggested != kNoDigit && record.votesCast >= kLeastVotes
           && atLeast(record.suggestedVotes, record.votesCast, kSuspectVotes, kNeighbours)
           && atMost(record.ownVotes, record.votesCast, kSuspectOwnVotes, kNeighbours);
}

// Whether record's own label is weak enough among its ten votes for it to be one of a swapped
// pair: it is then asked again of more neighbours.
bool mayBeSwapped(const QualityRecord &record)
{
    return record.votesCast >= kLeastVotes
           && atMost(record.ownVotes, record.votesCast, kPairOwnVotes, kNeighbours);
}

// Whether two samples labelled a and b, with the votes mine and theirs of kPairNeighbours
// neighbours, were saved under each other's names.
bool swappedPair(int a, const Votes &mine, int b, const Votes &theirs)
{
    const int cast = std::accumulate(mine.begin(), mine.end(), 0);
    const int theirCast = std::accumulate(theirs.begin(), theirs.end(), 0);
    return a != b && atLeast(mine[std::size_t(b)], cast, kPairVotes, kPairNeighbours)
           && atLeast(theirs[std::size_t(a)], theirCast, kPairVotes, kPairNeighbours)
           && atMost(mine[std::size_t(a)], cast, kPairOwnVotes, kPairNeighbours)
           && atMost(theirs[std::size_t(b)], theirCast, kPairOwnVotes, kPairNeighbours);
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
        // Equal hashes of different grids are a collision, not a copy: each sample is a copy of
        // the first earlier one with its grid, or one of the run's originals.
        for (std::size_t later = begin + 1; later < end; ++later) {
            QualityRecord &copy = records_[order[later]];
            std::size_t compared = 0;
            for (std::size_t earlier = begin; earlier < later && compared < kMostGridsPerHash; ++earlier) {
                if (duplicateOf_[order[earlier]] != kNoRecord)
                    continue;
                ++compared;
                if (records_[order[earlier]].cells != copy.cells)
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
    // The candidates of groups that have two or more, kept at the front of order in its place.
    std::size_t kept = 0;
    health_.groups = 0;
    for (std::size_t begin = 0; begin < order.size();) {
        const std::size_t end = groupEnd(order, begin);
        ++health_.groups;
        const std::size_t before = kept;
        for (std::size_t at = begin; at < end; ++at)
            if (mayBeSwapped(records_[order[at]]))
                order[kept++] = order[at];
        if (kept - before < 2)
            kept = before;
        begin = end;
    }
    order.resize(kept);
    // Asked again of more neighbours a few groups at a time, so that their votes take little
    // room however many there are.
    for (std::size_t begin = 0; begin < order.size();) {
        std::size_t end = groupEnd(order, begin);
        for (std::size_t next;
             end < order.size() && (next = groupEnd(order, end)) - begin <= kCandidatesAtOnce;)
            end = next;
        const std::vector<std::uint32_t> candidates(order.begin() + std::ptrdiff_t(begin),
                                                    order.begin() + std::ptrdiff_t(end));
        const std::vector<Votes> votes =
            neighbourVotes(records_, candidates, kPairNeighbours, threads, exhaustiveSamples_);
        std::vector<bool> paired(candidates.size(), false);
        for (std::size_t first = 0; first < candidates.size();) {
            const std::size_t last = groupEnd(candidates, first);
            pairWithin(candidates, votes, first, last, paired);
            first = last;
        }
        begin = end;
    }
}

std::size_t DataSetAudit::groupEnd(const std::vector<std::uint32_t> &indexes, std::size_t begin) const
{
    std::size_t end = begin;
    while (end < indexes.size() && records_[indexes[end]].group == records_[indexes[begin]].group)
        ++end;
    return end;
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
        for (std::size_t second = first + 1; second < end; ++second) {
            const int b = records_[candidates[second]].label;
            if (swappedPair(a, votes[first], b, votes[second]))
                pairs.push_back(
                    {votes[first][std::size_t(b)] + votes[second][std::size_t(a)], first, second});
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
