#include "Murmuro/vocabulary/ContextBiasingConstants.h"

namespace Murmuro {

ContextBiasingConstants::VocabSizeConfig ContextBiasingConstants::rescorerConfig(int vocabSize)
{
    if (vocabSize > 10) {
        return { 0.6f, 2.5f };
    }
    return { 0.5f, 3.0f };
}

} // namespace Murmuro
