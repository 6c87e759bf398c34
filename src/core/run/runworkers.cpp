#include "run/runworkers.h"

#include "base/inputfile.h"
#include "decode/bitmapdecoder.h"
#include "output/gridfile.h"
#include "output/stopsignals.h"

#include <QtEndian>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace digitprep {

namespace {

// Finished items that may wait per worker: enough that a worker seldom waits for the ordering
// thread to catch up after a slow bitmap, few enough to be no memory worth counting.
constexpr int kSlotsPerWorker = 16;

// Planes being decoded may always take this much together, whatever the largest of them: room
// for every worker's small bitmap at once.
constexpr std::int64_t kSmallPlanesBytes = std::int64_t(32) << 20;

// A plane from this size on is given back once its sample is made; smaller ones are kept for the
// worker's next bitmap, so a data set of small digits allocates its planes once.
constexpr std::int64_t kKeptPlaneBytes = std::int64_t(256) << 10;

// A first bitmap from this size on makes the default one worker per bitmap: each takes long
// enough that the next is best read while it is worked out.
constexpr std::int64_t kLargePlaneBytes = std::int64_t(1) << 20;

// Small bitmaps per worker in the default: a worker costs about as much to start as a few small
// bitmaps take.
constexpr qint64 kSmallBitmapsPerWorker = 10;

// The decode needs little stack; the default of 8 MiB a thread would take a good part of an
// address space limit (ulimit -v) that one decode fits in.
constexpr uint kWorkerStackBytes = 1024 * 1024;

// The bytes of the plane the bitmap open as fd (of fileBytes bytes) decodes into, as its header
// gives its width and height; read without moving the file's offset. A header that cannot be
// read, or a format whose size is not at its start, counts as the largest plane a file of that
// size can decode to, at most the decoder's limit; decoding it then says what is wrong.
std::int64_t planeBytes(int fd, std::int64_t fileBytes)
{
    const std::int64_t limit = kMaxDecodedBytes / 4;
    unsigned char head[26];
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    auto bounded = [limit](std::int64_t width, std::int64_t height) {
        return std::min(limit, std::max<std::int64_t>(0, width) * std::max<std::int64_t>(0, height));
    };
    if (got == ssize_t(sizeof head) && head[0] == 'B' && head[1] == 'M') {
        if (qFromLittleEndian<quint32>(head + 14) == 12)
            return bounded(qFromLittleEndian<quint16>(head + 18), qFromLittleEndian<quint16>(head + 20));
        return bounded(qFromLittleEndian<qint32>(head + 18),
                       std::abs(std::int64_t(qFromLittleEndian<qint32>(head + 22))));
    }
    static const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (got == ssize_t(sizeof head) && std::equal(png, png + sizeof png, head))
        return bounded(qFromBigEndian<quint32>(head + 16), qFromBigEndian<quint32>(head + 20));
    // A compressed image's size lies further in; a few pixels a byte is as far as these go.
    return std::min(limit, 64 * fileBytes);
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
    const QString first = list.at(0).source;
    try {
        std::int64_t bytes = 0;
        const int fd = openInputFile(first, &bytes);
        if (fd >= 0) {
            if (planeBytes(fd, bytes) >= kLargePlaneBytes)
                workers = list.size();
            ::close(fd);
        }
    } catch (const Error &) {
        // The run reports it where it comes to the bitmap.
    }
    workers = std::min<qint64>(workers, availableProcessors());
    return workers > 1 ? int(workers) : 0;
}

RunWorkers::RunWorkers(const RunList &list, int threads, const RunSettings &settings, WrittenFiles &written)
    : list_(list), settings_(settings), written_(written), count_(list.size()),
      slots_(std::size_t(qMax(1, threads)) * kSlotsPerWorker)
{
    // The workers start with every signal held and keep it so. They are Qt's threads: Qt's image
    // reader, which the decoder may use, loads its format plugins in the thread that first needs
    // them, and unloading them at the end crashed when that was a thread Qt had not made itself.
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
    claimable_.notify_all();
    for (const std::unique_ptr<QThread> &worker : workers_)
        worker->wait();
    workers_.clear();
}

void RunWorkers::admitPlane(qint64 index, std::int64_t bytes)
{
    std::unique_lock<std::mutex> lock(planeMutex_);
    planeWaiters_.insert(index);
    // The earliest item goes first, so a large bitmap is not kept waiting by later small ones.
    planeFreed_.wait(lock, [&] {
        if (*planeWaiters_.begin() != index)
            return false;
        const std::int64_t largest = std::max(bytes, planesInUse_.empty() ? 0 : *planesInUse_.rbegin());
        return planesInUse_.empty()
            || planeBytesInUse_ + bytes <= std::max(kSmallPlanesBytes, kPlanesAtOnce * largest);
    });
    planeWaiters_.erase(index);
    planesInUse_.insert(bytes);
    planeBytesInUse_ += bytes;
    lock.unlock();
    // The next waiter may fit beside this plane too.
    planeFreed_.notify_all();
}

void RunWorkers::releasePlane(std::int64_t bytes)
{
    {
        const std::lock_guard<std::mutex> lock(planeMutex_);
        planesInUse_.erase(planesInUse_.find(bytes));
        planeBytesInUse_ -= bytes;
    }
    planeFreed_.notify_all();
}

WorkedItem RunWorkers::workOn(qint64 index, const RunItem &item, DigitSampler &sampler)
{
    WorkedItem worked;
    // A missing bitmap, and a failed lookup, are reported by the ordering thread in their place.
    try {
        std::int64_t fileBytes = 0;
        const int fd = openInputFile(item.source, &fileBytes);
        if (fd < 0)
            return worked;
        worked.found = true;
        const std::int64_t bytes = planeBytes(fd, fileBytes);
        admitPlane(index, bytes);
        struct Admitted
        {
            RunWorkers &workers;
            std::int64_t bytes;
            ~Admitted() { workers.releasePlane(bytes); }
        };
        {
            const Admitted admitted{*this, bytes};
            worked.sample = sampler.sampleOpenFile(fd, item.source);
            if (bytes >= kKeptPlaneBytes)
                sampler = DigitSampler(settings_.sample);
        }
    } catch (...) {
        worked.readError = std::current_exception();
        return worked;
    }
    try {
        saveGridImage(worked.sample->grid, item.picture, written_);
    } catch (...) {
        worked.pictureError = std::current_exception();
    }
    return worked;
}

void RunWorkers::work()
{
    // Every signal is held already; this hold only tells the saves so.
    const StopSignalsHeld held;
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
        result.item = list_.at(index);
        result.worked = workOn(index, result.item, sampler);
        result.index = index;

        lock.lock();
        slot = std::move(result);
        if (takerWaiting_ && index == taken_)
            finished_.notify_one();
    }
}

bool RunWorkers::nextReady()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return taken_ >= count_ || slots_[std::size_t(taken_ % qint64(slots_.size()))].index == taken_;
}

std::optional<WorkedItem> RunWorkers::take(const RunItem &item)
{
    Slot done;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (taken_ >= count_)
            return std::nullopt;
        Slot &slot = slots_[std::size_t(taken_ % qint64(slots_.size()))];
        takerWaiting_ = true;
        finished_.wait(lock, [&] { return slot.index == taken_; });
        takerWaiting_ = false;
        done = std::move(slot);
        ++taken_;
        // Idle workers are woken once half the window is free, not at every item: a woken thread
        // tends to be put on the waker's processor, and a wake per item would keep the ordering
        // thread itself waiting for one.
        if (idleWorkers_ > 0 && claimed_ - taken_ <= qint64(slots_.size()) / 2)
            claimable_.notify_all();
    }
    if (done.item.source != item.source || done.item.picture != item.picture)
        return std::nullopt;
    return std::move(done.worked);
}

} // namespace digitprep
