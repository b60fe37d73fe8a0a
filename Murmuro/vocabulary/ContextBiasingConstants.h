#pragma once

#include <cstdint>

namespace Murmuro {

// The tuning values of vocabulary boosting: spotter thresholds, the defaults
// a loaded vocabulary receives, the rescorer's similarity rules and its
// per-vocabulary-size settings. Fixed at build time.
struct ContextBiasingConstants {
    ContextBiasingConstants() = delete;

    // Marks a keyword position that spans frames without a token score.
    static constexpr std::int64_t wildcardTokenId = -1;
    static constexpr std::int64_t defaultBlankId = 1024;
    // Log-probability threshold of the spotter when its caller gives none.
    static constexpr float defaultMinSpotterScore = -15.0f;
    static constexpr float defaultMinVocabCtcScore = -12.0f;
    static constexpr float ctcTemperature = 1.0f;
    static constexpr float blankBias = 0.0f;
    static constexpr float minSimilarityFloor = 0.5f;
    static constexpr float defaultMinSimilarity = 0.52f;
    static constexpr float defaultMinCombinedConfidence = 0.54f;
    static constexpr float lengthRatioThreshold = 0.75f;
    static constexpr float shortWordSimilarity = 0.8f;
    static constexpr float stopwordSpanSimilarity = 0.85f;
    static constexpr float defaultCbw = 3.0f;
    static constexpr float defaultAlpha = 0.5f;
    static constexpr double defaultMarginSeconds = 0.5;
    static constexpr std::int64_t largeVocabThreshold = 10;
    static constexpr std::int64_t baselineTokenCountForThreshold = 3;
    static constexpr float thresholdRelaxationPerToken = 1.0f;
    static constexpr std::int64_t defaultReferenceTokenCount = 3;
    static constexpr bool defaultUseAdaptiveThresholds = true;
    // Characters.
    static constexpr std::int64_t shortWordMaxLength = 4;
    static constexpr bool useBkTree = false;
    static constexpr std::int64_t bkTreeMaxDistance = 3;
    // Not a tuning value: the shortest term (in characters) a loaded
    // vocabulary spots unless its document says otherwise.
    static constexpr int defaultMinTermLength = 3;

    struct VocabSizeConfig {
        float minSimilarity = 0;
        // Context-biasing weight.
        float cbw = 0;

        bool operator==(const VocabSizeConfig&) const = default;
    };

    // Large vocabularies (more than 10 terms) need closer matches and a
    // lighter bias, or terms start replacing ordinary words.
    static VocabSizeConfig rescorerConfig(std::int64_t vocabSize);
};

} // namespace Murmuro
