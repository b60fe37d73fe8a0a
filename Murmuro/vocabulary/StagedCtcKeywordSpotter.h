#pragma once

#include "Murmuro/vocabulary/CtcKeywordSpotter.h"
#include "Platform/ml/MultiArray.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Murmuro {

// The spotter that runs the CTC pair: each window of at most 15 s goes
// through the mel front end and the encoder, whose CTC head becomes
// log-softmax frames; longer audio runs in windows overlapping by 2 s whose
// frames are stitched into one sequence. Immutable and shareable; a call
// runs its windows in turn on the caller's thread.
class StagedCtcKeywordSpotter : public CtcKeywordSpotter {
public:
    using Frames = std::vector<std::vector<float>>;

    struct CtcLogProbResult {
        Frames logProbs;
        double frameDuration = 0;
        int totalFrames = 0;
        // Input samples the frames cover.
        std::int64_t audioSamplesUsed = 0;
    };

    StagedCtcKeywordSpotter(CtcModels models, int blankId);

    // Builds this spotter; what the engine's boosting services hand out.
    static Make factory();

    // Throws ASRError::processingFailed for a model output that is missing
    // or malformed, the models' own errors as they come and
    // CancellationError once `token` is cancelled (checked before every
    // model call).
    SpotKeywordsResult spotKeywordsWithLogProbs(std::span<const float> audioSamples,
        const CustomVocabularyContext& customVocabulary, std::optional<float> minScore,
        const Platform::CancellationToken& token) const override;

    // The steps that do not run a model, public for the benchmark.

    // Log-softmax in float of one row; empty in, empty out.
    static std::vector<float> logSoftmax(std::span<const float> logits, float temperature);
    // The encoder output [1, T, V] or [1, V, 1, T], read through its strides,
    // as log-softmax rows with the blank bias applied.
    Frames makeLogProbs(const Platform::ml::MultiArray& output) const;
    // Drops the frames computed from the zero tail of a window holding
    // fewer than `windowSamples` real samples.
    static Frames trimLogProbs(Frames frames, std::int64_t audioSampleCount, std::int64_t windowSamples);
    // Appends a window's frames to `stitched`, averaging the first
    // `overlapFrames` of them into its tail.
    static void stitch(Frames& stitched, const Frames& chunk, int overlapFrames);
    // The detections of every term long enough and with ids, by term in
    // vocabulary order.
    std::vector<KeywordDetection> detections(const Frames& logProbs, double frameDuration,
        const CustomVocabularyContext& customVocabulary, std::optional<float> minScore) const;

private:
    CtcLogProbResult computeLogProbsChunked(
        std::span<const float> audioSamples, const Platform::CancellationToken& token) const;
    CtcLogProbResult computeWithStagedModels(
        std::span<const float> audioSamples, const Platform::CancellationToken& token) const;
    Platform::ml::MultiArray prepareAudioArray(std::span<const float> audioSamples) const;
};

} // namespace Murmuro
