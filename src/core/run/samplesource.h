#pragma once

#include "run/runlist.h"
#include "sample/digitsample.h"

#include <QByteArray>

#include <exception>
#include <memory>
#include <optional>

namespace digitprep {

struct RunSettings;
class WrittenFiles;

// What was made of one item of a run.
struct WorkedItem
{
    RunItem item;
    std::optional<DigitSample> sample; // empty without a read error: no file at the item's source
    std::exception_ptr readError;      // looking the bitmap up or reading it failed
    // Whether the item's 16 x 16 file has been dealt with already: saved, or failed with
    // pictureError. Otherwise the run saves it once the item's line is in the data file.
    bool pictureDone = false;
    std::exception_ptr pictureError;
};

// Works out one item on the calling thread: its bitmap looked up, and sampled through what the
// lookup opened, with a sampler and a read buffer kept from one item to the next, so a bitmap's
// plane, read block and bytes are allocated and paged in once per run. Its 16 x 16 file is left
// to the run. A bitmap that cannot be read gives its Error as readError; any other failure (no
// memory) is thrown.
class ItemSampler
{
public:
    explicit ItemSampler(const SampleSettings &settings) : sampler_(settings) {}

    WorkedItem work(RunItem item);

    // Gives back the memory kept for the next item (DigitSampler::release and the read buffer).
    void release();

private:
    DigitSampler sampler_;
    QByteArray buffer_;
};

// The items of a run list in run order, each with what was made of it: worked out on the run's
// own thread as each is taken, or ahead of it by workers (run/runworkers.h). A run takes them one
// by one: nextItem() tells which comes, so that its log line shows before its work is waited
// for, and take() hands it over with its work.
class SampleSource
{
public:
    virtual ~SampleSource() = default;

    // Whether every item has been taken.
    virtual bool atEnd() const = 0;
    // The item take() hands over next. Needs one left.
    virtual const RunItem &nextItem() = 0;
    // Whether take() would return at once.
    virtual bool nextReady() = 0;
    // The next item with what was made of it, waiting for it if need be.
    virtual WorkedItem take() = 0;
};

// A SampleSource that works out each item on the calling thread as it is taken.
class InlineSamples : public SampleSource
{
public:
    InlineSamples(const RunList &list, const SampleSettings &settings);

    bool atEnd() const override { return next_ >= list_.size(); }
    const RunItem &nextItem() override;
    bool nextReady() override { return true; }
    WorkedItem take() override;

private:
    const RunList list_;
    qint64 next_ = 0;
    std::optional<RunItem> item_; // the next item, once asked for
    ItemSampler sampler_;
};

// The source of a run over list with jobs threads: workers when more than one is asked for and
// any could be started, else the calling thread. The workers save the 16 x 16 files they make,
// noting them in written.
std::unique_ptr<SampleSource> makeSampleSource(const RunList &list, int jobs, const RunSettings &settings,
                                               WrittenFiles &written);

} // namespace digitprep
