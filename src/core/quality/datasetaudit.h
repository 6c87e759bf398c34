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
// of the samples replaced by another digit's drawing (bench/quality.py; docs/reference.md has
// the figures): 5 and 0 found 93 % of them at a precision of 73 %, where 7 and 1 gave 92 % at
// 61 %.
constexpr int kSuspectVotes = 5;
constexpr int kSuspectOwnVotes = 0;
// Two samples of one group, labelled a and b, are swapped when the kPairNeighbours nearest grids
// of each give at least kPairVotes votes to the other's label and at most kPairOwnVotes to its
// own. The ten nearest tell too little of a second digit (a 3 drawn as a 1's neighbours may vote
// 8 before 3), so the samples whose own label has at most kPairOwnVotes of their ten votes are
// asked again, of twice as many neighbours: 95 % of the planted pairs at a precision of 100 %,
// where the ten nearest found 85 % at 90 %.
constexpr int kPairNeighbours = 20;
constexpr int kPairVotes = 5;
constexpr int kPairOwnVotes = 2;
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
    // Beyond exhaustiveSamples samples the neighbours are looked for among a share of them (see
    // kExhaustiveSamples).
    explicit DataSetAudit(qint64 exhaustiveSamples = kExhaustiveSamples)
        : exhaustiveSamples_(exhaustiveSamples)
    {
    }

    // Makes room for samples records at once, so that the records never take more than their
    // 56 bytes a sample as they grow. Throws std::bad_alloc.
    void reserve(std::size_t samples) { records_.reserve(samples); }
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
    // Also counts the groups with a drawing.
    void findSwappedPairs(int threads);
    // Pairs the candidates[begin .. end) of one group whose votes (of kPairNeighbours) qualify.
    void pairWithin(const std::vector<std::uint32_t> &candidates, const std::vector<Votes> &votes,
                    std::size_t begin, std::size_t end, std::vector<bool> &paired);
    void markSwapped(std::uint32_t index, const Votes &votes, int partnerLabel);
    // Where the run of indexes[begin]'s group ends in indexes, which holds each group's
    // records together.
    std::size_t groupEnd(const std::vector<std::uint32_t> &indexes, std::size_t begin) const;

    const qint64 exhaustiveSamples_;
    std::vector<QualityRecord> records_;
    std::vector<std::uint32_t> duplicateOf_;
    SetHealth health_;
};

// The number of the sample at index among the records: the records are added as the run writes
// its samples, which it numbers from 1 in that order (its data line, unless a held-out share
// sends some of them to a file of their own).
inline qint64 sampleNumber(std::size_t index)
{
    return qint64(index) + 1;
}

// A vote's share as the manifest and the report write it: "0.8" for 8 of 10.
QString agreementText(const QualityRecord &record);

// "health: ..." the one line that sums a set's health up: the accuracy and its count, the groups,
// and the digits most often taken for others; or why it is unavailable.
QString healthLine(const SetHealth &health);

} // namespace digitprep
