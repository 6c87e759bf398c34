/*
 * Yields a run's items one by one, worked out either inside take() or by worker threads. Inline,
 * nextItem() fetches an item from the list once and keeps it until take() moves it out, so both
 * calls mean the same item.
 */
#include "run/samplesource.h"

#include "base/error.h"
#include "run/bitmapinput.h"
#include "run/runsettings.h"
#include "run/runworkers.h"

#include <utility>

namespace digitprep {

WorkedItem ItemSampler::work(RunItem item)
{
    WorkedItem worked;
    worked.item = std::move(item);
    // A lookup that failed (a FIFO, a folder that may not be searched) failed before the bitmap
    // counted as found: it is a failure, not a miss.
    try {
        // Returns before the bitmap is opened, so an item passed over has neither sample nor
        // error.
        if (!worked.item.passedOver.isEmpty())
            return worked;
        refuseIfRefused(worked.item);
        BitmapInput input(buffer_);
        if (input.open(worked.item.source))
            worked.sample = input.sample(sampler_);
    } catch (const Error &) {
        worked.readError = std::current_exception();
    }
    return worked;
}

void ItemSampler::release()
{
    sampler_.release();
    buffer_ = QByteArray();
}

InlineSamples::InlineSamples(const RunList &list, const SampleSettings &settings)
    : list_(list), sampler_(settings)
{
}

const RunItem &InlineSamples::nextItem()
{
    if (!item_)
        item_ = list_.at(next_);
    return *item_;
}

WorkedItem InlineSamples::take()
{
    nextItem();
    // The count and the kept item both move on before the work, so a throw from work() leaves the
    // next call at the following item.
    ++next_;
    RunItem item = std::move(*item_);
    item_.reset();
    return sampler_.work(std::move(item));
}

std::unique_ptr<SampleSource> makeSampleSource(const RunList &list, int jobs, const RunSettings &settings,
                                               WrittenFiles &written)
{
    if (jobs > 1) {
        auto workers = std::make_unique<RunWorkers>(list, jobs, settings, written);
        if (workers->workers() > 0)
            return workers;
    }
    return std::make_unique<InlineSamples>(list, settings.sample);
}

} // namespace digitprep
