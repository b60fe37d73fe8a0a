#pragma once

#include "Corvale/coaching/ReviewProcessingItem.h"
#include "Corvale/coaching/ReviewProcessingStage.h"
#include "Corvale/review-ui/ReviewProcessingColor.h"

#include <QString>

namespace Corvale {

// The words and the colour of an excerpt's state on the processing page:
// one mapping for tiles, legend and recent rows. The final selection
// compares excerpts for the cloud review rather than checking them, so it
// has words of its own.
class ReviewProcessingVocabulary {
public:
    ReviewProcessingVocabulary() = delete;

    static QString label(ReviewProcessingItem::State state, ReviewProcessingStage stage);
    static ReviewProcessingColor color(ReviewProcessingItem::State state) noexcept;
};

} // namespace Corvale
