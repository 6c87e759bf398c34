#include "quality/neighboursearch.h"

#include "base/signalsheld.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace digitprep {

namespace {

struct Neighbour
{
    int distance;
    int label;
};

// The k (at most kMostNeighbours) nearest grids of records[query] among every stride-th record,
// in best[0 .. returned). This loop is nearly all the audit's time: built for the processor's
// population count (and its vectors where it has them) beside the plain build, the fastest
// chosen as the program loads.
__attribute__((target_clones("arch=icelake-server", "popcnt", "default"))) int
nearestOf(const QualityRecord *records, std::size_t count, std::size_t stride, std::size_t query, int k,
          Neighbour *best)
{
    const QualityRecord &own = records[query];
    const PackedGrid cells = own.cells;
    const std::uint32_t group = own.group;
    int found = 0;
    int worst = kGridSize * kGridSize + 1;
    for (std::size_t at = 0; at < count; at += stride) {
        const QualityRecord &other = records[at];
        if (other.group == group || (other.flags & qualityflag::kNoDrawing))
            continue;
        const int distance = hammingDistance(cells, other.cells);
        if (distance >= worst)
            continue;
        // Equal distances keep their run order: the later one goes behind.
        int place = found < k ? found++ : k - 1;
        for (; place > 0 && best[place - 1].distance > distance; --place)
            best[place] = best[place - 1];
        best[place] = {distance, int(other.label)};
        if (found == k)
            worst = best[k - 1].distance;
    }
    return found;
}

Votes votesOf(const Neighbour *best, int found)
{
    Votes votes{};
    for (int place = 0; place < found; ++place)
        ++votes[std::size_t(best[place].label)];
    return votes;
}

// Sets record's suggested digit and votes from best[0 .. found), nearer first.
void vote(QualityRecord &record, const Neighbour *best, int found)
{
    const Votes votes = votesOf(best, found);
    std::array<int, 10> firstPlace;
    firstPlace.fill(kMostNeighbours);
    for (int place = found - 1; place >= 0; --place)
        firstPlace[std::size_t(best[place].label)] = place;
    // The other digit with the most votes; of two with as many, the one with the nearer grid.
    int suggested = kNoDigit;
    for (int digit = 0; digit < 10; ++digit) {
        if (digit == record.label || votes[std::size_t(digit)] == 0)
            continue;
        if (suggested == kNoDigit || votes[std::size_t(digit)] > votes[std::size_t(suggested)]
            || (votes[std::size_t(digit)] == votes[std::size_t(suggested)]
                && firstPlace[std::size_t(digit)] < firstPlace[std::size_t(suggested)]))
            suggested = digit;
    }
    record.suggested = std::uint8_t(suggested);
    record.suggestedVotes = std::uint16_t(suggested == kNoDigit ? 0 : votes[std::size_t(suggested)]);
    record.ownVotes = std::uint16_t(votes[record.label]);
    record.votesCast = std::uint16_t(found);
}

// Runs perQuery(index) for every index below count on threads threads (the calling one and as
// many more as the system lets start), a chunk at a time. The helpers hold every signal, so
// that a stop signal lands on the thread that handles it.
template<typename PerQuery>
void shareQueries(std::size_t count, int threads, PerQuery perQuery)
{
    constexpr std::size_t kChunk = 64;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t begin; (begin = next.fetch_add(kChunk)) < count;)
            for (std::size_t query = begin; query < std::min(count, begin + kChunk); ++query)
                perQuery(query);
    };
    std::vector<std::thread> helpers;
    {
        const SignalsHeldForNewThreads held;
        try {
            for (int i = 1; i < threads; ++i)
                helpers.emplace_back(work);
        } catch (const std::system_error &) {
            // Under a limit on threads or on address space the helpers that started do the work.
        }
    }
    work();
    for (std::thread &helper : helpers)
        helper.join();
}

std::size_t strideFor(std::size_t count, qint64 exhaustiveSamples)
{
    return std::max<std::size_t>(1, (count + std::size_t(exhaustiveSamples) - 1)
                                        / std::size_t(exhaustiveSamples));
}

} // namespace

NeighbourSearch searchNeighbours(std::vector<QualityRecord> &records, int threads, qint64 exhaustiveSamples)
{
    const std::size_t count = records.size();
    const std::size_t stride = strideFor(count, exhaustiveSamples);
    std::array<std::array<std::atomic<qint64>, 10>, 10> confusion{};
    std::atomic<qint64> answered{0};
    shareQueries(count, threads, [&](std::size_t query) {
        QualityRecord &record = records[query];
        if (record.flags & qualityflag::kNoDrawing)
            return;
        Neighbour best[kNeighbours];
        const int found = nearestOf(records.data(), count, stride, query, kNeighbours, best);
        vote(record, best, found);
        if (found == 0)
            return;
        answered.fetch_add(1, std::memory_order_relaxed);
        confusion[record.label][std::size_t(best[0].label)].fetch_add(1, std::memory_order_relaxed);
    });
    NeighbourSearch result;
    result.samples = answered;
    for (std::size_t label = 0; label < 10; ++label)
        for (std::size_t digit = 0; digit < 10; ++digit)
            result.confusion[label][digit] = confusion[label][digit];
    result.bounded = stride > 1;
    for (std::size_t at = 0; at < count; at += stride)
        result.compared += !(records[at].flags & qualityflag::kNoDrawing);
    return result;
}

std::vector<Votes> neighbourVotes(const std::vector<QualityRecord> &records,
                                  const std::vector<std::uint32_t> &queries, int neighbours, int threads,
                                  qint64 exhaustiveSamples)
{
    const int k = std::clamp(neighbours, 1, kMostNeighbours);
    const std::size_t stride = strideFor(records.size(), exhaustiveSamples);
    std::vector<Votes> votes(queries.size());
    shareQueries(queries.size(), threads, [&](std::size_t at) {
        Neighbour best[kMostNeighbours];
        const int found = nearestOf(records.data(), records.size(), stride, queries[at], k, best);
        votes[at] = votesOf(best, found);
    });
    return votes;
}

} // namespace digitprep
