#pragma once

#include "quality/qualityrecord.h"

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <vector>

namespace digitprep {

// How many nearest grids vote on a sample's digit.
constexpr int kNeighbours = 10;
// The most neighbours a search may be asked for; a record counts up to 31 votes.
constexpr int kMostNeighbours = 24;

// A count of votes per digit 0 to 9.
using Votes = std::array<std::uint8_t, 10>;

// Beyond this many samples, each sample is compared with an evenly spaced choice of at most this
// many of them (every k-th in run order, so that each digit and group keeps its share) rather
// than with all: the search then grows with the number of samples, not with its square.
constexpr qint64 kExhaustiveSamples = 250000;

// What the search found over the whole set.
struct NeighbourSearch
{
    // confusion[label][digit]: how many samples of label had their nearest grid of another group
    // labelled digit, the leave-one-group-out 1-NN recogniser's answers.
    std::array<std::array<qint64, 10>, 10> confusion{};
    qint64 samples = 0;   // the samples that found a neighbour
    qint64 compared = 0;  // the samples with a drawing each was compared with (all unless bounded)
    bool bounded = false; // whether compared is the bounded choice
};

// For each record with a drawing, its kNeighbours nearest grids (Hamming distance) among the
// records with a drawing of other groups, nearer first and, at equal distance, earlier first:
// sets its suggested, suggestedVotes, ownVotes and votesCast. threads threads share the work
// (at least the calling thread, whatever threads says or the system allows); the result does
// not depend on how many. Beyond exhaustiveSamples records the search is bounded as above.
// Throws std::bad_alloc only.
NeighbourSearch searchNeighbours(std::vector<QualityRecord> &records, int threads,
                                 qint64 exhaustiveSamples = kExhaustiveSamples);

// The votes of the neighbours nearest grids of other groups (at most kMostNeighbours), found as
// searchNeighbours finds them, of each record at queries (indices into records), in that order.
// Throws std::bad_alloc only.
std::vector<Votes> neighbourVotes(const std::vector<QualityRecord> &records,
                                  const std::vector<std::uint32_t> &queries, int neighbours, int threads,
                                  qint64 exhaustiveSamples = kExhaustiveSamples);

} // namespace digitprep
