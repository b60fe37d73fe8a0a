#include "Murmuro/tts-text/WordPhonemeModels.h"

#include <gtest/gtest.h>

namespace Murmuro::WordPhonemeModelsTestEnvironment {

// Word resolution in these tests never reaches the model files of the
// machine's synthesis cache: whether they exist, and whether CI is set, would
// otherwise decide what an unknown word becomes. Both models answer nothing,
// as they do in CI without model files. Tests of the models build their own
// instances.
class NoAnswerModels : public ::testing::Environment {
public:
    void SetUp() override
    {
        WordPhonemeModels::setShared(std::make_shared<const WordPhonemeModels>(WordPhonemeModels {
            [](const std::string&) { return std::optional<std::vector<std::string>>(); },
            [](const std::string&, MultilingualG2PLanguage) { return std::optional<std::vector<std::string>>(); },
        }));
    }

    void TearDown() override { WordPhonemeModels::setShared(nullptr); }
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new NoAnswerModels);

} // namespace Murmuro::WordPhonemeModelsTestEnvironment
