#include "quality/neighboursearch.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include <csignal>
#include <pthread.h>

namespace digitprep {

namespace {

struct Neighbour
{
    int distance;
    int label;
};

// The nearest grids of records[query] among every stride-th record, in best[0 .. returned).
// This loop is nearly all the audit's time: built for the processor's population count (and
// its vectors where it has them) beside the plain build, the fastest chosen as the program
// loads.
__attribute__((target_clones("arch=icelake-server", "popcnt", "default"))) int
nearestOf(const QualityRecord *records, std::size_t count, std::size_t stride, std::size_t query,
          Neighbour (&best)[kNeighbours])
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
        int place = found < kNeighbours ? found++ : kNeighbours - 1;
        for (; place > 0 && best[place - 1].distance > distance; --place)
            best[place] = best[place - 1];
        best[place] = {distance, int(other.label)};
        if (found == kNeighbours)
            worst = best[kNeighbours - 1].distance;
    }
    return found;
}

// The votes of best[0 .. found) on record's digit.
void vote(QualityRecord &record, const Neighbour (&best)[kNeighbours], int found)
{
    std::array<int, 10> votes{};
    std::array<int, 10> firstPlace;
    firstPlace.fill(kNeighbours);
    for (int place = 0; place < found; ++place) {
        const int label = best[place].label;
        ++votes[std::size_t(label)];
        firstPlace[std::size_t(label)] = std::min(firstPlace[std::size_t(label)], place);
    }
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
    record.suggestedVotes = std::uint8_t(suggested == kNoDigit ? 0 : votes[std::size_t(suggested)]);
    record.ownVotes = std::uint8_t(votes[record.label]);
    record.votesCast = std::uint8_t(found);
}

// The search's work, shared by the threads a query chunk at a time.
class Search
{
public:
    Search(std::vector<QualityRecord> &records, std::size_t stride) : records_(records), stride_(stride) {}

    void work()
    {
        NeighbourSearch mine;
        const std::size_t count = records_.size();
        for (;;) {
            const std::size_t begin = next_.fetch_add(kChunk);
            if (begin >= count)
                break;
            for (std::size_t query = begin; query < std::min(count, begin + kChunk); ++query) {
                QualityRecord &record = records_[query];
                if (record.flags & qualityflag::kNoDrawing)
                    continue;
                Neighbour best[kNeighbours];
                const int found = nearestOf(records_.data(), count, stride_, query, best);
                vote(record, best, found);
                if (found == 0)
                    continue;
                ++mine.samples;
                ++mine.confusion[record.label][std::size_t(best[0].label)];
            }
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        total_.samples += mine.samples;
        for (std::size_t label = 0; label < 10; ++label)
            for (std::size_t digit = 0; digit < 10; ++digit)
                total_.confusion[label][digit] += mine.confusion[label][digit];
    }

    NeighbourSearch total() const { return total_; }

private:
    static constexpr std::size_t kChunk = 64;

    std::vector<QualityRecord> &records_;
    const std::size_t stride_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    NeighbourSearch total_;
};

// Runs work on threads - 1 threads beside the calling one, or on as many as the system lets
// start; they hold every signal, so that a stop signal lands on the thread that handles it.
template<typename Work>
void shareWork(int threads, Work work)
{
    std::vector<std::thread> helpers;
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
        for (int i = 1; i < threads; ++i)
            helpers.emplace_back(work);
    } catch (const std::system_error &) {
        // Under a limit on threads or on address space the helpers that started do the work.
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    work();
    for (std::thread &helper : helpers)
        helper.join();
}

} // namespace

NeighbourSearch searchNeighbours(std::vector<QualityRecord> &records, int threads, qint64 exhaustiveSamples)
{
    const std::size_t count = records.size();
    const std::size_t stride = std::max<std::size_t>(1, (count + std::size_t(exhaustiveSamples) - 1)
                                                            / std::size_t(exhaustiveSamples));
    Search search(records, stride);
    shareWork(threads, [&search] { search.work(); });
    NeighbourSearch result = search.total();
    result.bounded = stride > 1;
    for (std::size_t at = 0; at < count; at += stride)
        result.compared += !(records[at].flags & qualityflag::kNoDrawing);
    return result;
}

} // namespace digitprep
