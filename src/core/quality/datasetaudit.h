#pragma once

#include "quality/neighboursearch.h"
#include "quality/qualityrecord.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace digitprep {

// The votes a suspect needs, out of kNeighbours: that many or more for one other digit, and at
// most kSuspectOwnVotes for its own label. Chosen on writer folders of real handwriting with 2 %
// of the samples replaced by another digit's drawing (bench/quality): see docs/reference.md.
constexpr int kSuspectVotes = 6;
constexpr int kSuspectOwnVotes = 1;
// Two samples of one group are swapped when each has at least kSwapVotes for the other's digit
// and at most kSwapOwnVotes for its own: the pairing is itself evidence, so the bar is lower.
constexpr int kSwapVotes = 4;
constexpr int kSwapOwnVotes = 2;
// Fewer votes than this (a set of a handful of samples) make no suspect.
constexpr int kLeastVotes = 3;

// How learnable a set is: the leave-one-group-out 1-NN recogniser, each sample's digit taken
// from its nearest grid of another group.
struct SetHealth
{
    bool available = false; // false for a set of fewer than two groups with a drawing
    qint64 groups = 0;
    qint64 samples = 0; // those answered
    qint64 correct = 0;
    std::array<std::array<qint64, 10>, 10> confusion{}; // [label][answer]
    qint64 compared = 0;                                // the samples each was compared with
    bool bounded = false;                               // see kExhaustiveSamples

    double accuracy() const { return samples > 0 ? double(correct) / double(samples) : 0.0; }
};

// The flags of a data set's samples: what each sample's own grid and crop show as it is added,
// and, once all are in, its copies, its neighbours' votes and the swapped pairs of its group.
class DataSetAudit
{
public:
    // Throws std::bad_alloc.
    void add(const QualityRecord &record) { records_.push_back(record); }

    // Finds the copies, the suspects and the swapped pairs and measures the set's health, on
    // threads threads (see searchNeighbours). Throws std::bad_alloc only.
    void analyse(int threads);

    const std::vector<QualityRecord> &records() const { return records_; }
    // The earlier record that index is a copy of, or kNoRecord.
    std::uint32_t duplicateOf(std::size_t index) const
    {
        return index < duplicateOf_.size() ? duplicateOf_[index] : kNoRecord;
    }
    const SetHealth &health() const { return health_; }
    // How many samples carry each flag, in qualityflag order.
    std::array<qint64, qualityflag::kCount> flagCounts() const;

private:
    void findDuplicates();
    void findSwappedPairs();

    std::vector<QualityRecord> records_;
    std::vector<std::uint32_t> duplicateOf_;
    SetHealth health_;
};

// A vote's share as the manifest and the report write it: "0.8" for 8 of 10.
QString agreementText(const QualityRecord &record);

// "health: ..." the one line that sums a set's health up: the accuracy and its count, the groups,
// and the digits most often taken for others; or why it is unavailable.
QString healthLine(const SetHealth &health);

} // namespace digitprep
