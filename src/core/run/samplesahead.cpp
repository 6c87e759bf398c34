#include "run/samplesahead.h"

#include "run/batchrun.h"

#include <QImageReader>

#include <csignal>
#include <new>
#include <system_error>

#include <pthread.h>
#include <sched.h>

namespace digitprep {

namespace {

// Finished samples that may wait per worker: enough that a worker seldom waits for the writer
// to catch up after a slow bitmap, few enough to be no memory worth counting.
constexpr int kSlotsPerWorker = 16;

} // namespace

int availableProcessors()
{
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 1;
    return qMax(1, CPU_COUNT(&allowed));
}

SamplesAhead::SamplesAhead(const QStringList &folders, int threads)
    : folders_(folders), count_(qint64(folders.size()) * 10),
      slots_(std::size_t(qMax(1, threads)) * kSlotsPerWorker)
{
    // Qt's image reader, which the decoder uses for some bitmaps, loads its format plugins on
    // first use and keeps them for the process. Loaded by a worker, they would belong to a
    // thread that is gone when the program ends, and unloading them then can crash.
    QImageReader::supportedImageFormats();

    // The workers start with every signal held and keep it so.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    // Under a limit on address space a thread's stack may not fit; the run makes do with the
    // workers it got.
    try {
        for (int i = 0; i < qMax(1, threads); ++i)
            workers_.emplace_back(&SamplesAhead::work, this);
    } catch (const std::system_error &) {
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
    for (std::thread &worker : workers_)
        if (worker.joinable())
            worker.join();
}

void SamplesAhead::work()
{
    DigitSampler sampler;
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
        result.source = BatchRun::sourcePath(folders_[qsizetype(index / 10)], int(index % 10));
        try {
            // A name that is no file is left to the writer, which reports it; opening a FIFO
            // here could wait for ever.
            if (BatchRun::sourceFound(result.source))
                result.sample = sampler.sampleFile(result.source);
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
