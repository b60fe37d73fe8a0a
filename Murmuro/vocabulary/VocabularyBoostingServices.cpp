/*
 * Builds the engine's standard boosting services: the staged CTC spotter's factory, and a rescorer
 * creator that passes the model directory on so the tokenizer loads from it.
 */
#include "Murmuro/vocabulary/VocabularyBoostingServices.h"

#include "Murmuro/vocabulary/StagedCtcKeywordSpotter.h"

namespace Murmuro {

VocabularyBoostingServices VocabularyBoostingServices::standard()
{
    return { StagedCtcKeywordSpotter::factory(),
        [](std::shared_ptr<const CtcKeywordSpotter> spotter, const CustomVocabularyContext& vocabulary,
            const VocabularyRescorer::Config& config, const std::filesystem::path& ctcModelDirectory) {
            return VocabularyRescorer::create(std::move(spotter), vocabulary, config, ctcModelDirectory);
        } };
}

} // namespace Murmuro
