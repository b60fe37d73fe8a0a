#pragma once

#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/vocabulary/CtcModels.h"
#include "Murmuro/vocabulary/CustomVocabularyContext.h"
#include "Platform/CancellationToken.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace Murmuro {

// Spots custom-vocabulary terms in audio with the CTC models and hands out
// the per-frame log-probabilities it computed. StagedCtcKeywordSpotter runs
// the models; tests substitute their own.
class CtcKeywordSpotter {
public:
    // One spotted term: its normalised keyword score and the frame span of
    // its final token (`endFrame` exclusive), in frames and in seconds.
    struct KeywordDetection {
        CustomVocabularyTerm term;
        float score = 0;
        int totalFrames = 0;
        int startFrame = 0;
        int endFrame = 0;
        double startTime = 0;
        double endTime = 0;

        bool operator==(const KeywordDetection&) const = default;
    };

    struct SpotKeywordsResult {
        std::vector<KeywordDetection> detections;
        // One list of log-probabilities per CTC frame.
        std::vector<std::vector<float>> logProbs;
        // Seconds per frame.
        double frameDuration = 0;
        int totalFrames = 0;

        bool operator==(const SpotKeywordsResult&) const = default;
    };

    // Builds a spotter over the models with the given blank id.
    using Make = std::function<std::shared_ptr<const CtcKeywordSpotter>(const CtcModels& models, int blankId)>;

    virtual ~CtcKeywordSpotter() = default;

    // Takes 16 kHz mono samples. Empty samples give no detections, no frames
    // and frame duration 0 without running a model; more than
    // `maxModelSamples` samples are scored in overlapping chunks. Terms
    // shorter than the vocabulary's `minTermLength` or without CTC token ids
    // are not spotted. Model failures propagate.
    virtual SpotKeywordsResult spotKeywordsWithLogProbs(std::span<const float> audioSamples,
        const CustomVocabularyContext& customVocabulary, std::optional<float> minScore,
        const Platform::CancellationToken& token) const = 0;

    AppLogger logger;
    CtcModels models;
    int blankId = 0;
    int sampleRate = 16000;
    int maxModelSamples = 240000;
    int chunkOverlapSamples = 32000;
    bool debugMode = false;
    float temperature = 1.0f;
    float blankBias = 0.0f;

protected:
    // The settings every spotter starts with.
    CtcKeywordSpotter(CtcModels models, int blankId);
};

} // namespace Murmuro
