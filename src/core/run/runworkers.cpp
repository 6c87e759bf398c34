#include "run/runworkers.h"

#include "base/error.h"
#include "base/signalsheld.h"
#include "output/gridfile.h"
#include "run/bitmapinput.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <utility>

#include <pthread.h>
#include <sys/resource.h>
#include <sched.h>
#include <unistd.h>

namespace digitprep {

namespace {

// With many items for every worker, each claims this many at a time: neighbours in a run list
// mostly share a folder, and workers that write into the same folder at once wait for each
// other's hold on it. Fewer items (one folder of large scans) are claimed one by one, so that
// every worker has its share.
constexpr qint64 kItemsPerClaim = 10;
constexpr qint64 kClaimsPerWorker = 8;

// Finished items that may wait per worker: enough that a worker seldom waits for the ordering
// thread to catch up after a slow bitmap, few enough to be no memory worth counting.
constexpr int kSlotsPerWorker = 16;

// Items being decoded may always take this much together, whatever the largest of them: room
// for every worker's small bitmap at once.
constexpr std::int64_t kSmallItemsBytes = std::int64_t(32) << 20;

// An item whose decode holds this much or more waits for room among the items being decoded, and
// what it held (plane, buffers, file bytes) is given back once its sample is made. A smaller one
// goes ahead and its memory is kept for the worker's next bitmap, so a data set of small digits
// allocates its planes once and takes no lock for them: with the workers capped at four per
// processor, those add up to little.
constexpr std::int64_t kKeptItemBytes = std::int64_t(256) << 10;

// A first bitmap from this size on makes the default one worker per bitmap, as far as they may be
// decoded at once: each takes long enough that the next is best read while it is worked out.
constexpr std::int64_t kLargeItemBytes = std::int64_t(1) << 20;

// Small bitmaps per worker in the default: a worker costs about as much to start as a few small
// bitmaps take.
constexpr qint64 kSmallBitmapsPerWorker = 10;

// The decode needs little stack (the readers keep their rows on the heap); the default of 8 MiB a
// thread would take a good part of an address space limit (ulimit -v) that one decode fits in,
// and even 1 MiB made two workers need 2 to 4 MB more of it than a run without them.
constexpr uint kWorkerStackBytes = 256 * 1024;

// Under a limit on address space: what a worker takes beside its stack (its buffers, its share of
// the arena), and the room left to the ordering thread, whatever the workers take.
constexpr std::int64_t kWorkerBytes = std::int64_t(2) << 20;
constexpr std::int64_t kOrderingRoomBytes = std::int64_t(16) << 20;

// How many of threads workers fit under the limit on address space (ulimit -v), so that a run
// with workers fits where a run without them does; every one without a limit.
int workersThatFit(int threads)
{
    struct rlimit addressSpace;
    if (::getrlimit(RLIMIT_AS, &addressSpace) != 0 || addressSpace.rlim_cur == RLIM_INFINITY)
        return threads;
    long pages = 0;
    if (std::FILE *statm = std::fopen("/proc/self/statm", "re")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const std::int64_t used = std::int64_t(pages) * ::sysconf(_SC_PAGESIZE);
    const std::int64_t room = std::int64_t(addressSpace.rlim_cur) - used - kOrderingRoomBytes;
    return int(std::clamp<std::int64_t>(room / (kWorkerStackBytes + kWorkerBytes), 0, threads));
}

} // namespace

int availableProcessors()
{
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 1;
    return qMax(1, CPU_COUNT(&allowed));
}

int maximumWorkers()
{
    return 4 * availableProcessors();
}

int defaultWorkers(const RunList &list)
{
    if (list.size() == 0)
        return 0;
    qint64 workers = list.size() / kSmallBitmapsPerWorker;
    try {
        QByteArray buffer;
        BitmapInput first(buffer);
        // As many as may be decoded at once, and one to read the next bitmap.
        const std::int64_t bytes = first.open(list.at(0).source) ? first.memoryBytes() : 0;
        if (bytes >= kLargeItemBytes)
            workers =
                std::min<qint64>(list.size(),
                                 std::max<qint64>(RunWorkers::kLargestAtOnce, kSmallItemsBytes / bytes) + 1);
    } catch (const Error &) {
        // The run reports it where it comes to the bitmap.
    }
    workers = std::min<qint64>(workers, availableProcessors());
    return workers > 1 ? int(workers) : 0;
}

RunWorkers::RunWorkers(const RunList &list, int threads, const RunSettings &settings, WrittenFiles &written)
    : list_(list),
      settings_(settings),
      written_(written),
      count_(list.size()),
      slotCount_(qint64(qMax(1, threads)) * kSlotsPerWorker),
      slots_(new Slot[std::size_t(slotCount_)]),
      claimStep_(count_ >= kItemsPerClaim * kClaimsPerWorker * qMax(1, threads) ? kItemsPerClaim : 1),
      fallback_(settings.sample)
{
    for (qint64 index = 0; index < slotCount_; ++index)
        placeItem(index);
    const SignalsHeldForNewThreads held;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
    // Under a limit on address space a thread's stack may not fit; the run makes do with the
    // workers it got, and says nothing of those it did not.
    const int fitting = workersThatFit(qMax(1, threads));
    for (int i = 0; i < fitting; ++i) {
        pthread_t worker;
        const auto start = [](void *workers) -> void * {
            static_cast<RunWorkers *>(workers)->work();
            return nullptr;
        };
        if (pthread_create(&worker, &attributes, start, this) != 0)
            break;
        workers_.push_back(worker);
    }
    pthread_attr_destroy(&attributes);
}

RunWorkers::~RunWorkers()
{
    stopWorkers();
}

void RunWorkers::stopWorkers()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    windowMoved_.notify_all();
    for (pthread_t worker : workers_)
        pthread_join(worker, nullptr);
    workers_.clear();
}

bool RunWorkers::waitForWindow(qint64 index)
{
    if (index < taken_.load() + slotCount_)
        return !stopping_;
    std::unique_lock<std::mutex> lock(mutex_);
    ++windowWaiters_;
    windowMoved_.wait(lock, [&] { return stopping_ || index < taken_.load() + slotCount_; });
    --windowWaiters_;
    return !stopping_;
}

void RunWorkers::wakeWindowWaiters()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
    }
    windowMoved_.notify_all();
}

RunWorkers::Admission RunWorkers::admitItem(qint64 index, std::int64_t bytes, bool alone)
{
    std::unique_lock<std::mutex> lock(memoryMutex_);
    memoryWaiters_.insert(index);
    // The earliest item goes first, so a large bitmap is not kept waiting by later small ones.
    memoryFreed_.wait(lock, [&] {
        if (*memoryWaiters_.begin() != index)
            return false;
        const std::int64_t largest = std::max(bytes, itemsInUse_.empty() ? 0 : *itemsInUse_.rbegin());
        return itemsInUse_.empty()
               || (!alone && !aloneInUse_
                   && bytesInUse_ + bytes <= std::max(kSmallItemsBytes, kLargestAtOnce * largest));
    });
    aloneInUse_ = alone;
    memoryWaiters_.erase(index);
    const Admission admission{++admissions_, !itemsInUse_.empty()};
    itemsInUse_.insert(bytes);
    bytesInUse_ += bytes;
    lock.unlock();
    // The next waiter may fit beside this item too.
    memoryFreed_.notify_all();
    return admission;
}

bool RunWorkers::decodedBesideOthers(const Admission &admission)
{
    const std::lock_guard<std::mutex> lock(memoryMutex_);
    return admission.besideOthers || admissions_ != admission.number;
}

void RunWorkers::releaseItem(std::int64_t bytes)
{
    {
        const std::lock_guard<std::mutex> lock(memoryMutex_);
        itemsInUse_.erase(itemsInUse_.find(bytes));
        bytesInUse_ -= bytes;
        if (itemsInUse_.empty())
            aloneInUse_ = false;
    }
    memoryFreed_.notify_all();
}

DigitSample RunWorkers::sampleLarge(qint64 index, const RunItem &item, BitmapInput &input, std::int64_t bytes,
                                    Worker &worker)
{
    // The item's memory is given back before its room among the items being decoded, also when
    // the decode fails.
    struct Admitted
    {
        RunWorkers &workers;
        Worker &worker;
        std::int64_t bytes;
        ~Admitted()
        {
            worker.sampler.release();
            worker.buffer = QByteArray();
            workers.releaseItem(bytes);
        }
    };
    {
        const Admission admission = admitItem(index, bytes, false);
        const Admitted admitted{*this, worker, bytes};
        try {
            return input.sample(worker.sampler);
        } catch (const Error &) {
            if (!decodedBesideOthers(admission))
                throw;
        }
    }
    // Decoded beside other items, the bitmap may have failed for want of memory where a run
    // without workers, which holds one, would have read it: it is read again alone, and a
    // failure then is its own. A bitmap that failed alone fails as it is.
    BitmapInput again(worker.buffer);
    if (!again.open(item.source))
        throw readError(item.source, systemReason(ENOENT));
    admitItem(index, bytes, true);
    const Admitted admitted{*this, worker, bytes};
    return again.sample(worker.sampler);
}

void RunWorkers::workOn(qint64 index, Slot &slot, Worker &worker)
{
    const RunItem &item = slot.worked.item;
    std::optional<DigitSample> &sample = slot.worked.sample;
    // A missing bitmap, and a failed lookup, are reported by the ordering thread in their place.
    try {
        if (!item.passedOver.isEmpty())
            return;
        refuseIfRefused(item);
        BitmapInput input(worker.buffer);
        if (!input.open(item.source))
            return;
        const std::int64_t bytes = input.memoryBytes();
        if (bytes < kKeptItemBytes) {
            sample = input.sample(worker.sampler);
        } else {
            sample = sampleLarge(index, item, input, bytes, worker);
        }
    } catch (const std::bad_alloc &) {
        // Handed on as no work at all (see work()).
        throw;
    } catch (...) {
        slot.worked.readError = std::current_exception();
        return;
    }
    slot.worked.pictureDone = true;
    try {
        if (!item.picture.isEmpty())
            saveGridImage(*sample, item.picture, written_);
    } catch (...) {
        slot.worked.pictureError = std::current_exception();
    }
}

void RunWorkers::work()
{
    Worker worker{DigitSampler(settings_.sample), {}};
    for (;;) {
        const qint64 first = claimed_.fetch_add(claimStep_);
        for (qint64 index = first; index < std::min(first + claimStep_, count_); ++index) {
            if (!waitForWindow(index))
                return;
            Slot &slot = slotOf(index);
            try {
                workOn(index, slot, worker);
            } catch (const std::bad_alloc &) {
                // No memory for its bitmap beside the others' work: the slot is handed back, and
                // the ordering thread works on the item itself, as a run without workers would, so
                // that a failure then is its own.
                slot.worked.sample.reset();
                slot.handedBack = true;
            }
            slot.ready.store(index);
            if (takerWaiting_.load()) {
                // Taken under the lock, so the ordering thread is either still to look at the
                // slots or waiting for the wake.
                const std::lock_guard<std::mutex> lock(mutex_);
                if (readyFromNext(wantedReady_))
                    finished_.notify_one();
            }
        }
        if (first + claimStep_ >= count_)
            return;
    }
}

bool RunWorkers::readyFromNext(qint64 count) const
{
    const qint64 next = taken_.load();
    for (qint64 index = next; index < next + count; ++index)
        if (slotOf(index).ready.load() != index)
            return false;
    return true;
}

bool RunWorkers::nextReady()
{
    return taken_.load() >= count_ || readyFromNext(1);
}

void RunWorkers::placeItem(qint64 index)
{
    if (index < count_)
        slotOf(index).worked.item = list_.at(index);
}

WorkedItem RunWorkers::take()
{
    const qint64 next = taken_.load();
    Slot &slot = slotOf(next);
    if (slot.ready.load() != next) {
        // The workers that wait for room ahead are let go first: they may hold the very item.
        if (windowWaiters_.load() > 0)
            wakeWindowWaiters();
        // The ordering thread does little per item, so once it has caught up it waits for as many
        // items as there are workers: one wake then serves them all, rather than one wake, and a
        // switch of thread, per item.
        std::unique_lock<std::mutex> lock(mutex_);
        wantedReady_ = std::min<qint64>(workers(), count_ - next);
        takerWaiting_ = true;
        finished_.wait(lock, [&] { return readyFromNext(wantedReady_); });
        takerWaiting_ = false;
    }
    WorkedItem worked = std::move(slot.worked);
    const bool handedBack = std::exchange(slot.handedBack, false);
    slot.worked = WorkedItem();
    // The slot's next item goes in before the window moves on to it.
    placeItem(next + slotCount_);
    taken_.store(next + 1);
    // Workers waiting for room are woken once half the window is free, not at every item: a woken
    // thread tends to be put on the waker's processor, and a wake per item would keep the ordering
    // thread itself waiting for one.
    if (windowWaiters_.load() > 0 && (next + 1) % std::max<qint64>(1, slotCount_ / 2) == 0)
        wakeWindowWaiters();
    if (handedBack)
        return workHandedBack(next, std::move(worked.item));
    return worked;
}

WorkedItem RunWorkers::workHandedBack(qint64 index, RunItem item)
{
    // As a run without workers would work it: alone among the items being decoded, so that a
    // failure then is its own, and with what it held given back before the workers go on, since
    // the ordering thread's memory is not counted among theirs.
    admitItem(index, 0, true);
    struct Released
    {
        RunWorkers &workers;
        ~Released()
        {
            workers.fallback_.release();
            workers.releaseItem(0);
        }
    } released{*this};
    return fallback_.work(std::move(item));
}

} // namespace digitprep
