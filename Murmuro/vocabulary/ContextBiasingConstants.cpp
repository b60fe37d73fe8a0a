/*
 * Picks the rescorer's settings by vocabulary size: a stricter similarity and a lighter weight
 * above largeVocabThreshold terms, otherwise the defaults.
 */
#include "Murmuro/vocabulary/ContextBiasingConstants.h"

namespace Murmuro {

ContextBiasingConstants::VocabSizeConfig ContextBiasingConstants::rescorerConfig(std::int64_t vocabSize)
{
    if (vocabSize > largeVocabThreshold) {
        return { 0.6f, 2.5f };
    }
    return { minSimilarityFloor, defaultCbw };
}

} // namespace Murmuro
