#pragma once

#include "output/writtenfiles.h"
#include "run/bitmapinput.h"
#include "run/runlist.h"
#include "run/runsettings.h"
#include "run/samplesource.h"
#include "sample/digitsample.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <pthread.h>

namespace digitprep {

// Works through the items of a run list on worker threads, in its order, ahead of the one thread
// that orders the run: each worker looks its bitmap up, works out the sample and saves the item's
// 16 x 16 file, so that only the log lines, the missing-bitmap messages and the data file's lines
// are left to the ordering thread. The workers keep at most a fixed number of finished items
// waiting (a few per worker), so memory does not grow with the list.
//
// Memory follows the bitmaps, not the workers: an item is counted by all its decode holds at its
// peak, as its header gives it (BitmapInput::memoryBytes: its plane, a second one while it is
// turned, the reader's buffers, the file's bytes when it is read whole), and a worker only starts
// to decode once the items being decoded leave room for it within kLargestAtOnce times the
// largest of them (or a small floor for small bitmaps); a large item's memory is given back as
// soon as its sample is made. So large bitmaps overlap (one is read while another is worked out)
// and the run holds a few of the largest items whatever the number of workers; what each worker
// keeps between items, and each finished item waiting, is small. A large bitmap whose decode
// fails while other items may be held is decoded again alone, so that the run reads, under a
// memory limit, whatever a run without workers reads.
//
// The items themselves are made by the ordering thread, each once, as room for it opens in the
// window of items worked on ahead; a worker reads the item it claims and writes only its work.
//
// The workers hold every signal for their whole life, so that a stop signal goes to the ordering
// thread, and their saves change no signal mask.
class RunWorkers : public SampleSource
{
public:
    // The most items of the largest size decoded at once.
    static constexpr int kLargestAtOnce = 2;

    // Starts threads workers over the items of list, or as many as the system lets it start;
    // the files they write are noted in written.
    RunWorkers(const RunList &list, int threads, const RunSettings &settings, WrittenFiles &written);
    // Stops the workers once each has finished the item it is at.
    ~RunWorkers();

    RunWorkers(const RunWorkers &) = delete;
    RunWorkers &operator=(const RunWorkers &) = delete;

    // How many workers run; with none, take() must not be called.
    int workers() const { return int(workers_.size()); }

    bool atEnd() const override { return taken_.load() >= count_; }
    const RunItem &nextItem() override { return slotOf(taken_.load()).worked.item; }
    bool nextReady() override;
    // An item a worker handed back, for want of memory beside the others' work, is worked out
    // here, on the ordering thread, as a run without workers would.
    WorkedItem take() override;

private:
    struct Slot
    {
        // Which item of the list the slot holds once its work is done; set last, so that the
        // ordering thread may read the rest without a lock once it shows the item it waits for.
        std::atomic<qint64> ready{-1};
        // The worker's work on worked.item; worked.item itself is written by the ordering thread
        // alone, before the slot's index enters the window.
        WorkedItem worked;
        bool handedBack = false;
    };

    // Whether the count items from the next one on are done.
    bool readyFromNext(qint64 count) const;
    Slot &slotOf(qint64 index) const { return slots_[std::size_t(index % slotCount_)]; }
    void work();
    // Waits until index lies within the window of items that may be worked on ahead; false when
    // the workers are stopping.
    bool waitForWindow(qint64 index);
    void wakeWindowWaiters();
    // What a worker keeps from one item to the next.
    struct Worker
    {
        DigitSampler sampler;
        QByteArray buffer; // a small bitmap's bytes
    };
    // The work on slot's item, in slot.
    void workOn(qint64 index, Slot &slot, Worker &worker);
    // The sample of a bitmap whose decode holds bytes, decoded once the items being decoded leave
    // room for it; what it held is then given back.
    DigitSample sampleLarge(qint64 index, const RunItem &item, BitmapInput &input, std::int64_t bytes,
                            Worker &worker);
    // An item let in to be decoded: the how-manieth it was, and whether another was being decoded
    // when it came.
    struct Admission
    {
        std::uint64_t number = 0;
        bool besideOthers = false;
    };
    // Waits until an item of bytes may be decoded beside the others, or, alone, with no other
    // beside it; index orders the waiters.
    Admission admitItem(qint64 index, std::int64_t bytes, bool alone);
    // Whether the item of admission, still in use, has had another beside it at any moment.
    bool decodedBesideOthers(const Admission &admission);
    void releaseItem(std::int64_t bytes);
    // An item a worker handed back for want of memory, worked out on the ordering thread.
    WorkedItem workHandedBack(qint64 index, RunItem item);
    void stopWorkers();
    // Makes the item at index, in its slot, unless the list has ended.
    void placeItem(qint64 index);

    const RunList list_;
    const RunSettings settings_;
    WrittenFiles &written_;
    const qint64 count_;
    const qint64 slotCount_;
    const std::unique_ptr<Slot[]> slots_;
    const qint64 claimStep_; // items a worker claims at a time
    // Items are claimed and handed on without a lock; the mutex only guards the waits.
    std::atomic<qint64> claimed_{0}; // items handed to workers
    std::atomic<qint64> taken_{0};   // items handed on to the ordering thread
    std::atomic<bool> stopping_{false};
    std::atomic<int> windowWaiters_{0};
    std::atomic<bool> takerWaiting_{false};
    std::atomic<qint64> wantedReady_{1}; // what the waiting ordering thread waits for
    std::mutex mutex_;
    std::condition_variable windowMoved_;
    std::condition_variable finished_;

    std::mutex memoryMutex_;
    std::condition_variable memoryFreed_;
    std::multiset<std::int64_t> itemsInUse_;
    std::int64_t bytesInUse_ = 0;
    std::set<qint64> memoryWaiters_;
    bool aloneInUse_ = false; // the item in use was admitted alone, and no other may join it
    std::uint64_t admissions_ = 0;

    // The ordering thread's own work, on items handed back.
    ItemSampler fallback_;

    std::vector<pthread_t> workers_;
};

// The number of processors the process may run on, at least 1.
int availableProcessors();

// The most workers a run starts, whatever it is asked for: four per processor.
int maximumWorkers();

// The workers a run over list starts unless told otherwise: none for a run that a single thread
// finishes about as soon as threads would start (a folder or two of small bitmaps), otherwise one
// per processor, as far as there are bitmaps for them.
int defaultWorkers(const RunList &list);

} // namespace digitprep
