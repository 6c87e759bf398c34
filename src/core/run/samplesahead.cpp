#include "run/samplesahead.h"

#include "base/inputfile.h"

#include <QThread>

#include <csignal>
#include <memory>

#include <malloc.h>
#include <pthread.h>
#include <sched.h>

namespace digitprep {

namespace {

// Finished samples that may wait per worker: enough that a worker seldom waits for the writer
// to catch up after a slow bitmap, few enough to be no memory worth counting.
constexpr int kSlotsPerWorker = 16;

// Bitmaps from this size on are large: their decode holds memory in proportion to the file, in
// 2 MiB pages. They are decoded one at a time, all through one sampler, so that the run holds the
// memory of one large bitmap, as a one-thread run does, not one per worker.
constexpr qint64 kLargeFileBytes = 256 * 1024;

// The decode needs little stack; the default of 8 MiB a thread would take a good part of an
// address space limit (ulimit -v) that one decode fits in.
constexpr uint kWorkerStackBytes = 1024 * 1024;

} // namespace

int availableProcessors()
{
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 1;
    return qMax(1, CPU_COUNT(&allowed));
}

SamplesAhead::SamplesAhead(const RunList &list, int threads, const RunSettings &settings)
    : list_(list), settings_(settings), count_(list.size()),
      slots_(std::size_t(qMax(1, threads)) * kSlotsPerWorker), largeSampler_(settings.sample)
{
    // The C library would give every thread a memory arena of its own, each reserving 64 MiB of
    // address space: under an address space limit (ulimit -v) that a one-thread run fits in,
    // a run with workers could then fail where the one-thread run does not. The workers
    // allocate little and seldom, so they share the one arena.
    ::mallopt(M_ARENA_MAX, 1);

    // The workers start with every signal held and keep it so. They are Qt's threads: Qt's image
    // reader, which the decoder uses for some bitmaps, loads its format plugins in the thread
    // that first needs them, and unloading them at the end crashed when that was a thread Qt
    // had not made itself.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    // Under a limit on address space a thread's stack may not fit; the run makes do with the
    // workers it got.
    for (int i = 0; i < qMax(1, threads); ++i) {
        std::unique_ptr<QThread> worker(QThread::create([this] { work(); }));
        worker->setStackSize(kWorkerStackBytes);
        worker->start();
        if (!worker->isRunning())
            break;
        workers_.push_back(std::move(worker));
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

SamplesAhead::~SamplesAhead()
{
    stopWorkers();
}

void SamplesAhead::stopWorkers()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    claimable_.notify_all();
    for (const std::unique_ptr<QThread> &worker : workers_)
        worker->wait();
    workers_.clear();
}

void SamplesAhead::work()
{
    DigitSampler sampler(settings_.sample);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idleWorkers_;
        claimable_.wait(lock, [this] {
            return stopping_ || (claimed_ < count_ && claimed_ < taken_ + qint64(slots_.size()));
        });
        --idleWorkers_;
        if (stopping_)
            return;
        const qint64 index = claimed_++;
        Slot &slot = slots_[std::size_t(index % qint64(slots_.size()))];
        slot.index = -1;
        lock.unlock();

        Slot result;
        result.source = list_.at(index).source;
        // A missing bitmap, and a failed lookup, are left to the writer, which looks again in
        // order and reports them where a one-thread run would.
        try {
            std::int64_t bytes = 0;
            const int fd = openInputFile(result.source, &bytes);
            if (fd >= 0 && bytes >= kLargeFileBytes) {
                const std::lock_guard<std::mutex> large(largeMutex_);
                result.sample = largeSampler_.sampleOpenFile(fd, result.source);
            } else if (fd >= 0) {
                result.sample = sampler.sampleOpenFile(fd, result.source);
            }
        } catch (...) {
            result.error = std::current_exception();
        }
        result.index = index;

        lock.lock();
        slot = std::move(result);
        if (writerWaiting_ && index == taken_)
            finished_.notify_one();
    }
}

SamplesAhead::Slot &SamplesAhead::waitForNext(std::unique_lock<std::mutex> &lock)
{
    Slot &slot = slots_[std::size_t(taken_ % qint64(slots_.size()))];
    writerWaiting_ = true;
    finished_.wait(lock, [&] { return slot.index == taken_; });
    writerWaiting_ = false;
    return slot;
}

void SamplesAhead::passOn(std::unique_lock<std::mutex> &)
{
    ++taken_;
    // Idle workers are woken once half the window is free, not at every sample: a woken thread
    // tends to be put on the waker's processor, and a wake per sample would keep the writer
    // itself waiting for one.
    if (idleWorkers_ > 0 && claimed_ - taken_ <= qint64(slots_.size()) / 2)
        claimable_.notify_all();
}

std::optional<DigitSample> SamplesAhead::take(const QString &source)
{
    Slot done;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (taken_ >= count_)
            return std::nullopt;
        done = std::move(waitForNext(lock));
        passOn(lock);
    }
    if (done.source != source)
        return std::nullopt;
    if (done.error)
        std::rethrow_exception(done.error);
    return done.sample;
}

void SamplesAhead::skip()
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (taken_ >= count_)
            return;
        waitForNext(lock);
        passOn(lock);
    }
}

} // namespace digitprep
