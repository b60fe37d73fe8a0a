/*
 * Stores the logger name, models and blank id; every other setting keeps the default declared on
 * its field.
 */
#include "Murmuro/vocabulary/CtcKeywordSpotter.h"

namespace Murmuro {

CtcKeywordSpotter::CtcKeywordSpotter(CtcModels models, int blankId)
    : logger("CtcKeywordSpotter")
    , models(std::move(models))
    , blankId(blankId)
{
}

} // namespace Murmuro
