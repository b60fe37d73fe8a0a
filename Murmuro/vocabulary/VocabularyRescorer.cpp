#include "Murmuro/vocabulary/VocabularyRescorer.h"

namespace Murmuro {

VocabularyRescorer::VocabularyRescorer(std::shared_ptr<const CtcKeywordSpotter> spotter,
    CustomVocabularyContext vocabulary, Config config, std::shared_ptr<const CtcTokenizer> ctcTokenizer)
    : logger("VocabularyRescorer"), spotter(std::move(spotter)), vocabulary(std::move(vocabulary)),
      ctcTokenizer(std::move(ctcTokenizer)), config(config)
{
}

} // namespace Murmuro
