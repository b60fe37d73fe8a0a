#pragma once

#include "Murmuro/testing/CtcTestModels.h"
#include "Murmuro/testing/TransducerTestModels.h"

#include <cstdint>
#include <vector>

namespace Murmuro::testing {

// Audio that the generated transducer models and the generated CTC pair read
// differently, so one recording can carry a transcript and, in the same
// stretch of time, other CTC evidence:
// - transducer tokens are planted as TransducerTestModels plants them; their
//   ids must stay below 50, whose levels the CTC pair reads as blank;
// - CTC tokens are planted in 2-second stretches (32,000 samples, a whole
//   number of both models' frames) in which every 1,280-sample transducer
//   frame sums to exactly zero, which the transducer reads as blank. Each
//   planted CTC frame averages its token's level; the stretch's other CTC
//   frames average below zero, which the CTC pair reads as blank, and make
//   the sums come out even. A stretch may hold no transducer token and needs
//   at least one CTC frame without a token.
//
// Samples are multiples of 2^-12, so every sum the models take is exact.
class RescoringTestAudio {
public:
    static constexpr std::int64_t stretchSamples = 32000;

    RescoringTestAudio() = delete;

    // Throws std::invalid_argument when a stretch cannot be made as above.
    static std::vector<float> make(std::int64_t sampleCount,
        const std::vector<TransducerTestModels::PlantedToken>& transducerTokens,
        const std::vector<CtcTestModels::PlantedToken>& ctcTokens);
};

} // namespace Murmuro::testing
