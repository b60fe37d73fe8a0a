#pragma once

#include "Murmuro/vocabulary/CtcKeywordSpotter.h"
#include "Murmuro/vocabulary/VocabularyRescorer.h"

namespace Murmuro {

// The entry points of the vocabulary-boosting subsystem that the recogniser
// calls to set boosting up. Tests hand in fakes.
struct VocabularyBoostingServices {
    CtcKeywordSpotter::Make makeSpotter;
    VocabularyRescorer::Create createRescorer;

    bool isAvailable() const { return makeSpotter && createRescorer; }

    // The engine's own services: the CTC keyword spotter that runs the
    // models and the constrained-CTC rescorer.
    static VocabularyBoostingServices standard();
};

} // namespace Murmuro
