#include "Murmuro/vocabulary/VocabularyBoostingServices.h"

namespace Murmuro {

VocabularyBoostingServices VocabularyBoostingServices::standard()
{
    return {};
}

} // namespace Murmuro
