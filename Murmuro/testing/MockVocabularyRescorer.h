#pragma once

#include "Murmuro/vocabulary/VocabularyRescorer.h"

#include <gmock/gmock.h>

namespace Murmuro::testing {

// Stands in for the rescorer so a test decides the rescored text itself.
class MockVocabularyRescorer : public VocabularyRescorer {
public:
    MockVocabularyRescorer(
        std::shared_ptr<const CtcKeywordSpotter> spotter, CustomVocabularyContext vocabulary, Config config)
        : VocabularyRescorer(std::move(spotter), std::move(vocabulary), config, nullptr)
    {
    }
    MOCK_METHOD(RescoreOutput, ctcTokenRescore,
        (const std::string&, const std::vector<TokenTiming>&, const std::vector<std::vector<float>>&, double, float,
            double, float),
        (const, override));
};

} // namespace Murmuro::testing
