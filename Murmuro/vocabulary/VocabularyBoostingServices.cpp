#include "Murmuro/vocabulary/VocabularyBoostingServices.h"

#include "Murmuro/vocabulary/StagedCtcKeywordSpotter.h"

namespace Murmuro {

VocabularyBoostingServices VocabularyBoostingServices::standard()
{
    return { StagedCtcKeywordSpotter::factory(), {} };
}

} // namespace Murmuro
