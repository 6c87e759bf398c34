#pragma once

#include "run/runlist.h"
#include "run/runsettings.h"
#include "sample/digitsample.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace digitprep {

// Works out the samples of the bitmaps of a run list, in its order, on worker threads, ahead of the one thread that writes them out. The workers keep at
// most a fixed number of finished samples waiting (a few per worker), so memory does not grow
// with the list, and large bitmaps are decoded one at a time through one sampler, so it does not
// grow with the number of workers either: it is set by the largest bitmap.
// The workers write nothing and call no host; they hold every signal, so that a stop signal goes
// to the writing thread, where the saves hold it back.
class SamplesAhead
{
public:
    // Starts threads workers over the items of list, or as many as the system lets it start.
    SamplesAhead(const RunList &list, int threads, const RunSettings &settings = {});
    // Stops the workers once each has finished the bitmap it is at.
    ~SamplesAhead();

    SamplesAhead(const SamplesAhead &) = delete;
    SamplesAhead &operator=(const SamplesAhead &) = delete;

    // The next bitmap's sample, waiting for it if need be; the next bitmap of the list must lie at
    // source. Empty when a worker found no file there or source is not the next one: the caller
    // then samples source itself. Rethrows the Error (or std::bad_alloc) its work ended with.
    std::optional<DigitSample> take(const QString &source);

    // Passes over the next bitmap: the caller found it missing.
    void skip();

    // How many workers run; with none, take() and skip() must not be called.
    int workers() const { return int(workers_.size()); }

private:
    struct Slot
    {
        qint64 index = -1; // which bitmap of the list the slot holds; -1 while it is worked on
        QString source;
        std::optional<DigitSample> sample;
        std::exception_ptr error;
    };

    void work();
    void stopWorkers();
    // The slot of the next bitmap, once its work is done; the lock is held.
    Slot &waitForNext(std::unique_lock<std::mutex> &lock);
    // Counts the next bitmap as handed on; the lock is held.
    void passOn(std::unique_lock<std::mutex> &lock);

    const RunList list_;
    const RunSettings settings_;
    const qint64 count_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable claimable_;
    std::condition_variable finished_;
    // The one sampler for large bitmaps, used by one worker at a time.
    std::mutex largeMutex_;
    DigitSampler largeSampler_;
    qint64 claimed_ = 0; // bitmaps handed to workers
    qint64 taken_ = 0;   // bitmaps handed on to the writer
    int idleWorkers_ = 0;
    bool writerWaiting_ = false;
    bool stopping_ = false;
    std::vector<std::unique_ptr<QThread>> workers_;
};

// The number of processors the process may run on, at least 1.
int availableProcessors();

} // namespace digitprep
