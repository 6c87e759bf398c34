#include "base/saveguard.h"

#include <csignal>
#include <cstring>

#include <unistd.h>

namespace digitprep {

namespace {

// The files the handler removes, registered by the objects that name them. A handful is plenty:
// a run keeps one such file at a time.
constexpr int kRegistrySlots = 16;
std::atomic<const RemovedOnStop *> registry[kRegistrySlots];

// The saves under way on every thread, and whether a stop has begun.
std::atomic<int> savesInProgress{0};
std::atomic<bool> stopping{false};

// How deep the calling thread is inside saves, and a stop signal that arrived on it meanwhile: the
// handler cannot wait on a thread for the save it interrupted there, so the outermost save's end
// takes the signal up.
thread_local volatile std::sig_atomic_t saveDepth = 0;
thread_local volatile std::sig_atomic_t deferredSignal = 0;

} // namespace

RemovedOnStop::RemovedOnStop()
{
    path_[0] = '\0';
    for (std::atomic<const RemovedOnStop *> &slot : registry) {
        const RemovedOnStop *empty = nullptr;
        if (slot.compare_exchange_strong(empty, this, std::memory_order_acq_rel)) {
            registered_ = true;
            return;
        }
    }
}

RemovedOnStop::~RemovedOnStop()
{
    if (!registered_)
        return;
    for (std::atomic<const RemovedOnStop *> &slot : registry) {
        const RemovedOnStop *self = this;
        if (slot.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel))
            return;
    }
}

bool RemovedOnStop::arm(const QByteArray &path)
{
    if (!registered_ || std::size_t(path.size()) >= sizeof path_)
        return false;
    std::memcpy(path_, path.constData(), std::size_t(path.size()) + 1);
    armed_.store(true, std::memory_order_release);
    return true;
}

void RemovedOnStop::disarm()
{
    armed_.store(false, std::memory_order_release);
}

void RemovedOnStop::removeNow() const
{
    if (armed_.load(std::memory_order_acquire))
        ::unlink(path_);
}

SaveInProgress::SaveInProgress()
{
    // The depth rises before the count, so a signal in between is already deferred here.
    saveDepth = saveDepth + 1;
    savesInProgress.fetch_add(1);
    if (!stopping.load())
        return;
    savesInProgress.fetch_sub(1);
    saveDepth = saveDepth - 1;
    // Another thread is ending the process; nothing but that end ends the wait.
    for (;;)
        ::pause();
}

SaveInProgress::~SaveInProgress()
{
    savesInProgress.fetch_sub(1);
    saveDepth = saveDepth - 1;
    if (saveDepth != 0)
        return;
    if (const int signal = deferredSignal) {
        deferredSignal = 0;
        // The handler meets it again, now outside every save.
        ::raise(signal);
    }
}

namespace savestop {

bool deferToSaveOnThisThread(int signal)
{
    if (saveDepth == 0)
        return false;
    deferredSignal = signal;
    return true;
}

void stopNewSaves()
{
    stopping.store(true);
}

int savesUnderWay()
{
    // The stop and the count go through sequentially consistent operations on both sides, so a
    // save begun either sees the stop or is counted here.
    return savesInProgress.load();
}

void removeRegisteredFiles()
{
    for (const std::atomic<const RemovedOnStop *> &slot : registry)
        if (const RemovedOnStop *file = slot.load(std::memory_order_acquire))
            file->removeNow();
}

} // namespace savestop

} // namespace digitprep
