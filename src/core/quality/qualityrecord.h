#pragma once

#include "sample/digitsample.h"
#include "sample/sample.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

namespace digitprep {

// What a sample may be flagged for, one bit each, in the order the manifest and the report list
// them.
namespace qualityflag {
constexpr std::uint8_t kBlank = 1u << 0;     // the grid has no ink
constexpr std::uint8_t kFull = 1u << 1;      // every cell of the grid is ink
constexpr std::uint8_t kEdges = 1u << 2;     // ink on all four edges of the picture: the paper
constexpr std::uint8_t kTiny = 1u << 3;      // a crop under kTinyPixels across, not blank
constexpr std::uint8_t kDuplicate = 1u << 4; // the same picture as an earlier sample
constexpr std::uint8_t kSuspect = 1u << 5;   // its label is nearly absent among its neighbours
constexpr std::uint8_t kSwapped = 1u << 6;   // it and another of its group have each other's digit
constexpr int kCount = 7;
// A sample with one of these has no drawing to compare: it is neither looked at for copies
// nor given neighbours.
constexpr std::uint8_t kNoDrawing = kBlank | kFull;

// The word of flag index (0 to kCount - 1): "blank", "full", "edges", "tiny", "duplicate",
// "suspect", "swapped".
const char *word(int index);
// The words of the flags set in flags, separated by single spaces; empty for none.
QString words(std::uint8_t flags);
} // namespace qualityflag

// A crop whose longer side is under this many pixels has fewer pixels than the grid has cells
// across: its grid is the picture enlarged, blocky, and mostly a speck or a stray mark.
constexpr int kTinyPixels = kGridSize;

// The 16 x 16 grid in 256 bits, four rows to a word: cell (x, y) is bit (y % 4) * 16 + x of word
// y / 4, so the Hamming distance of two grids is four population counts.
using PackedGrid = std::array<std::uint64_t, 4>;
PackedGrid packGrid(const Grid &grid);
Grid unpackGrid(const PackedGrid &cells);

inline int hammingDistance(const PackedGrid &a, const PackedGrid &b)
{
    return __builtin_popcountll(a[0] ^ b[0]) + __builtin_popcountll(a[1] ^ b[1])
           + __builtin_popcountll(a[2] ^ b[2]) + __builtin_popcountll(a[3] ^ b[3]);
}

constexpr std::uint32_t kNoRecord = 0xffffffffu;
constexpr std::uint8_t kNoDigit = 15;

// All an audit keeps of one sample, in 56 bytes, so that 200,000 samples take 11 MB. The first
// part is what the run found; the last bytes are filled by the audit.
struct QualityRecord
{
    PackedGrid cells{};
    std::uint64_t pictureHash = 0;
    std::uint32_t item = 0;  // the sample's place in the run's list of bitmaps, from 0
    std::uint32_t line = 0;  // its line in the data file, from 1
    std::uint32_t group = 0; // groupId() of its group's name
    std::uint8_t label : 4;
    // The digit its neighbours vote for most, its own aside; kNoDigit before the audit or when
    // all its neighbours share its label.
    std::uint8_t suggested : 4;
    std::uint8_t flags = 0;
    // Of the votes cast (one per neighbour found), those for suggested and those for its own
    // label.
    std::uint16_t suggestedVotes : 5;
    std::uint16_t ownVotes : 5;
    std::uint16_t votesCast : 5;

    QualityRecord() : label(0), suggested(kNoDigit), suggestedVotes(0), ownVotes(0), votesCast(0) {}
};
static_assert(sizeof(QualityRecord) == 56, "an audit keeps at most 56 bytes a sample in its records");

// The record of a sample of digit label, with the flags its grid and crop give (blank, full,
// edges, tiny); the hash is the sample's own, 0 unless it was asked for.
QualityRecord qualityRecord(const DigitSample &sample, int label, qint64 item, qint64 line,
                            std::uint32_t group);

// The 32-bit id of a group's name; two names share one only by a rare accident, which merely
// keeps their samples from voting for each other.
std::uint32_t groupId(QStringView name);

} // namespace digitprep
