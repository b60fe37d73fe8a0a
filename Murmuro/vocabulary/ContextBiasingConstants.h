#pragma once

namespace Murmuro {

// Tuning of vocabulary rescoring.
struct ContextBiasingConstants {
    ContextBiasingConstants() = delete;

    struct VocabSizeConfig {
        float minSimilarity = 0;
        // Context-biasing weight.
        float cbw = 0;

        bool operator==(const VocabSizeConfig&) const = default;
    };

    // Large vocabularies (more than 10 terms) need closer matches and a
    // lighter bias, or terms start replacing ordinary words.
    static VocabSizeConfig rescorerConfig(int vocabSize);
};

} // namespace Murmuro
