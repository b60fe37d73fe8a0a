/*
 * Picks a tile's drawing from its state. The colour comes from the shared vocabulary, only a
 * pending tile is faint, and only the tile being judged is outlined and, without reduced motion,
 * enlarged by 1.22.
 */
#include "Corvale/review-ui/ReviewTileLook.h"

#include "Corvale/review-ui/ReviewProcessingVocabulary.h"

namespace Corvale {

namespace {

constexpr double tileWaitingFillOpacity = 0.28;
constexpr double tileShownFillOpacity = 0.78;
constexpr double tileJudgedScale = 1.22;

} // namespace

ReviewTileLook ReviewTileLook::of(ReviewProcessingItem::State state, bool reduceMotion) noexcept
{
    const bool judged = state == ReviewProcessingItem::State::evaluating;
    return ReviewTileLook {
        .color = ReviewProcessingVocabulary::color(state),
        .fillOpacity = state == ReviewProcessingItem::State::pending ? tileWaitingFillOpacity : tileShownFillOpacity,
        .outlined = judged,
        .scale = judged && !reduceMotion ? tileJudgedScale : 1.0,
    };
}

} // namespace Corvale
