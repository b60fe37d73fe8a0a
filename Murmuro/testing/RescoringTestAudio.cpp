/*
 * Starts from the transducer's level-coded audio and groups the CTC tokens into 32,000-sample
 * stretches. Each stretch is checked to lie inside the audio and to hold no transducer frame, and
 * then its samples are overwritten. frameTargets gives each CTC frame its total in whole quanta.
 * plantStretch cuts the stretch at both frame grids and picks a sum for each piece, and fillPiece
 * spreads that sum over the piece's samples. Because all values are whole quanta, each sum is
 * exact.
 */
#include "Murmuro/testing/RescoringTestAudio.h"

#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

namespace Murmuro::testing {

namespace {

constexpr std::int64_t kBlock = TransducerTestModels::frameSamples;
constexpr std::int64_t kFrame = CtcTestModels::frameSamples;
constexpr std::int64_t kFramesPerStretch = RescoringTestAudio::stretchSamples / kFrame;
// Sample values are whole multiples of this.
constexpr double kQuantum = 1.0 / 4096.0;

// Whole quanta per CTC frame of one stretch: a planted token's level times
// the frame's samples, and the rest spread below zero so that they add up to
// nothing.
std::vector<std::int64_t> frameTargets(const std::map<std::int64_t, int>& planted, std::int64_t firstFrame)
{
    // A planted frame gets the quanta that make its mean equal its token's level. The unplanted
    // frames share -total: with a total of 10 and 3 unplanted frames, each gets -3 and the first
    // gets one more, -4, so the stretch sums to 0.
    std::vector<std::int64_t> targets(kFramesPerStretch, 0);
    std::int64_t total = 0;
    std::vector<std::size_t> unplanted;
    for (std::int64_t f = 0; f < kFramesPerStretch; ++f) {
        const auto token = planted.find(firstFrame + f);
        if (token == planted.end()) {
            unplanted.push_back(static_cast<std::size_t>(f));
            continue;
        }
        targets[static_cast<std::size_t>(f)]
            = std::llround(CtcTestModels::levelOf(token->second) * static_cast<double>(kFrame) / kQuantum);
        total += targets[static_cast<std::size_t>(f)];
    }
    // At least one unplanted frame is needed to absorb the planted total.
    if (unplanted.empty()) {
        throw std::invalid_argument("a stretch needs a CTC frame without a token");
    }
    const auto share = static_cast<std::int64_t>(unplanted.size());
    for (const std::size_t f : unplanted) {
        targets[f] = -total / share;
    }
    targets[unplanted.front()] -= total % share;
    return targets;
}

// Fills [start, end) with `quanta` spread as evenly as whole quanta allow.
void fillPiece(std::vector<float>& samples, std::int64_t start, std::int64_t end, std::int64_t quanta)
{
    // Division truncates toward zero and the first sample takes the remainder. For quanta 10 over
    // 4 samples the values are 4, 2, 2, 2, and for -10 they are -4, -2, -2, -2.
    const std::int64_t count = end - start;
    const std::int64_t each = quanta / count;
    for (std::int64_t i = start; i < end; ++i) {
        samples[static_cast<std::size_t>(i)] = static_cast<float>(static_cast<double>(each) * kQuantum);
    }
    samples[static_cast<std::size_t>(start)]
        = static_cast<float>(static_cast<double>(each + quanta % count) * kQuantum);
}

// Cuts the stretch at both models' frame boundaries and gives each piece the
// sum that closes its CTC frame or, where it ends a transducer frame
// instead, brings that frame back to zero.
void plantStretch(std::vector<float>& samples, std::int64_t stretchStart, const std::vector<std::int64_t>& targets)
{
    // The cuts are relative to stretchStart. stretchStart is a multiple of stretchSamples, and a
    // stretch is a whole number of transducer frames, so these cuts fall on absolute transducer
    // frame boundaries too. The set sorts them and drops duplicates, so no piece is empty.
    std::set<std::int64_t> cuts;
    for (std::int64_t at = 0; at <= RescoringTestAudio::stretchSamples; at += kBlock) {
        cuts.insert(stretchStart + at);
    }
    for (std::int64_t at = 0; at <= RescoringTestAudio::stretchSamples; at += kFrame) {
        cuts.insert(stretchStart + at);
    }
    std::map<std::int64_t, std::int64_t> blockSums;
    std::map<std::int64_t, std::int64_t> frameSums;
    // `block` is the absolute transducer frame and `frame` is the CTC frame within the stretch. A
    // piece that does not close a CTC frame ends at a transducer boundary. It takes minus its
    // block's running sum, which is 0 for a block's first piece.
    for (auto cut = cuts.begin(); std::next(cut) != cuts.end(); ++cut) {
        const std::int64_t start = *cut;
        const std::int64_t end = *std::next(cut);
        const std::int64_t block = start / kBlock;
        const std::int64_t frame = (start - stretchStart) / kFrame;
        const bool closesFrame = (end - stretchStart) % kFrame == 0;
        const std::int64_t quanta
            = closesFrame ? targets[static_cast<std::size_t>(frame)] - frameSums[frame] : -blockSums[block];
        fillPiece(samples, start, end, quanta);
        blockSums[block] += quanta;
        frameSums[frame] += quanta;
    }
}

} // namespace

std::vector<float> RescoringTestAudio::make(std::int64_t sampleCount,
    const std::vector<TransducerTestModels::PlantedToken>& transducerTokens,
    const std::vector<CtcTestModels::PlantedToken>& ctcTokens)
{
    // A CTC stretch overwrites every sample in its range, and any sample outside a stretch keeps
    // the transducer coding.
    std::vector<float> samples = TransducerTestModels::levelCodedAudio(sampleCount, transducerTokens);
    std::map<std::int64_t, std::map<std::int64_t, int>> stretches;
    for (const CtcTestModels::PlantedToken& token : ctcTokens) {
        // The stretch index is frame / kFramesPerStretch. Two tokens on the same frame keep the
        // last token's id.
        stretches[token.frame / kFramesPerStretch][token.frame] = token.tokenId;
    }
    for (const auto& [stretch, planted] : stretches) {
        const std::int64_t start = stretch * stretchSamples;
        if (start + stretchSamples > sampleCount) {
            throw std::invalid_argument("a CTC token's stretch runs past the audio");
        }
        for (const auto& token : transducerTokens) {
            const std::int64_t first = token.frame * kBlock;
            // Checks whether the transducer frame [first, first + kBlock) overlaps the stretch
            // [start, start + stretchSamples).
            if (first < start + stretchSamples && first + kBlock > start) {
                throw std::invalid_argument("a transducer token lies in a CTC stretch");
            }
        }
        // Passes the stretch's first absolute CTC frame, because `planted` is keyed by absolute
        // frame numbers.
        plantStretch(samples, start, frameTargets(planted, stretch * kFramesPerStretch));
    }
    return samples;
}

} // namespace Murmuro::testing
