#pragma once

#include "Murmuro/vocabulary/CtcKeywordSpotter.h"

#include <gmock/gmock.h>

namespace Murmuro::testing {

// Stands in for the keyword spotter so a test scripts what the acoustic
// evidence says without running a CTC model.
class MockCtcKeywordSpotter : public CtcKeywordSpotter {
public:
    MockCtcKeywordSpotter(CtcModels models, int blankId)
        : CtcKeywordSpotter(std::move(models), blankId)
    {
    }
    MOCK_METHOD(SpotKeywordsResult, spotKeywordsWithLogProbs,
        (std::span<const float>, const CustomVocabularyContext&, std::optional<float>,
            const Platform::CancellationToken&),
        (const, override));
};

} // namespace Murmuro::testing
